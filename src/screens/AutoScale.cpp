#include "screens/AutoScale.h"

#include "engine/Engine.h"

void AutoScale::Start() {
    engine::TweenSpec spec;
    spec.property = engine::TweenProperty::Scale;
    spec.to = {scaleTo, scaleTo};
    spec.duration = deltaTime;
    spec.ease = engine::Ease::Linear;
    spec.loops = -1;
    engine::Engine::Get().StartTween(GetObject(), std::move(spec));
}
