#pragma once
#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "engine/Object.h"
#include "engine/Ref.h"
#include "engine/Routine.h"

namespace engine {

// A component of a scene object. The engine calls, in this order: Awake once
// when the object is first active, OnEnable each time it becomes active (and
// the behaviour is enabled), Start before its first Update, Update once a frame
// while active, OnDisable when it stops being active, OnDestroy when destroyed.
class Behaviour : public Handled {
public:
    Behaviour() = default;
    ~Behaviour() override = default;

    [[nodiscard]] Object* GetObject() const { return object_; }
    [[nodiscard]] bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // Enabled, and its object is active in the hierarchy, and not destroyed.
    [[nodiscard]] bool IsActiveAndEnabled() const;
    // Alive until destroyed; dying from Destroy to the end-of-frame flush.
    [[nodiscard]] Life State() const { return life_; }

    // Starts a routine owned by this behaviour; it runs at once up to its first
    // wait. It ends silently when this behaviour is destroyed or its object is
    // deactivated.
    void StartRoutine(Routine routine);
    // Ends every routine of this behaviour.
    void StopAllRoutines();

    // Adds this behaviour's state to a scripted session's dump.
    virtual void Dump(nlohmann::json& /*out*/) const {}

protected:
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

private:
    friend class Object;
    friend class Engine;
    friend class SceneTree;
    friend class Scheduler;

    Object* object_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool enabledCalled_ = false;  // OnEnable ran without a matching OnDisable
    bool bornDying_ = false;      // added to a dying object: it never runs a hook
    Life life_ = Life::Alive;
    std::vector<Routine::Handle> routines_;  // this behaviour's routines not yet swept
};

}  // namespace engine
