/*
 * Starts an endless linear tween on its object.
 */
#include "screens/AutoMovement.h"

#include "engine/Engine.h"

void AutoMovement::Start() {
    engine::Object* o = GetObject();
    engine::TweenSpec spec;
    spec.property = engine::TweenProperty::Position;
    // The target is absolute: y 200 with distant 20 gives 220, x unchanged.
    spec.to = {o->position.x, o->position.y + distant};
    spec.duration = DURATION;
    spec.ease = engine::Ease::Linear;
    spec.loops = -1;
    engine::Engine::Get().StartTween(o, std::move(spec));
}
