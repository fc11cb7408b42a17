/*
 * Copies both fields into an endless scale tween at Start, so changing them later has no effect on
 * it.
 */
#include "screens/AutoScale.h"

#include "engine/Engine.h"

void AutoScale::Start() {
    engine::TweenSpec tween;
    tween.property = engine::TweenProperty::Scale;
    tween.to = {scaleTo, scaleTo};
    tween.duration = deltaTime;
    tween.ease = engine::Ease::Linear;
    tween.loops = -1;
    engine::Engine::Get().StartTween(GetObject(), std::move(tween));
}
