/*
 * Starts one endless position tween and keeps its id, so that switching on and off only releases
 * or holds that same tween.
 */
#include "kit/AutoMovement.h"

#include "engine/Engine.h"

void AutoMovement::Start() {
    engine::Object* o = GetObject();
    engine::TweenSpec tween;
    tween.property = engine::TweenProperty::Position;
    // From y 100 with the default distant the target is y 120, and x stays.
    tween.to = {o->position.x, o->position.y + distant};
    tween.duration = DURATION;
    tween.ease = engine::Ease::Linear;
    tween.loops = -1;
    tween_ = engine::Engine::Get().StartTween(o, std::move(tween));
}

void AutoMovement::OnEnable() { engine::Engine::Get().HoldTween(tween_, false); }

void AutoMovement::OnDisable() { engine::Engine::Get().HoldTween(tween_, true); }
