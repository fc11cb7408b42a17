/*
 * Starts one endless scale tween and keeps its id, which enabling and disabling use to release or
 * hold it.
 */
#include "kit/AutoScale.h"

#include "engine/Engine.h"

void AutoScale::Start() {
    engine::TweenSpec tween;
    tween.property = engine::TweenProperty::Scale;
    // Both axes get the same target, 0.9 by default.
    tween.to = {scaleTo, scaleTo};
    tween.duration = deltaTime;
    tween.ease = engine::Ease::Linear;
    tween.loops = -1;
    tween_ = engine::Engine::Get().StartTween(GetObject(), std::move(tween));
}

void AutoScale::OnEnable() { engine::Engine::Get().HoldTween(tween_, false); }

void AutoScale::OnDisable() { engine::Engine::Get().HoldTween(tween_, true); }
