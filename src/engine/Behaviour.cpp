/*
 * Switches a behaviour on and off, running its hooks only while its object is active, and hands
 * its routines to the engine.
 */
#include "engine/Behaviour.h"

#include "engine/Engine.h"

namespace engine {

void Behaviour::SetEnabled(bool enabled) {
    if (enabled_ == enabled || life_ != Life::Alive) return;
    enabled_ = enabled;
    if (!object_ || !object_->ActiveInHierarchy()) return;
    if (enabled && !enabledCalled_) {
        // Set before the hook runs, so that an OnEnable which disables the behaviour again still
        // gets its OnDisable.
        enabledCalled_ = true;
        OnEnable();
    } else if (!enabled && enabledCalled_) {
        enabledCalled_ = false;
        OnDisable();
    }
}

bool Behaviour::IsActiveAndEnabled() const {
    return enabled_ && life_ == Life::Alive && object_ && object_->ActiveInHierarchy();
}

void Behaviour::StartRoutine(Routine routine) { Engine::Get().StartRoutine(this, std::move(routine)); }

void Behaviour::StopAllRoutines() { Engine::Get().StopRoutines(this); }

}  // namespace engine
