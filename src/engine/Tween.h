#pragma once
#include <cstdint>
#include <functional>

#include "engine/Math.h"
#include "engine/Ref.h"

namespace engine {

class Object;

enum class Ease { Linear, InQuad, OutQuad, InOutQuad, OutBack, InBack, OutCubic, InOutSine };
[[nodiscard]] float Evaluate(Ease ease, float t);

enum class TweenProperty { Scale, Position };

// Animates one property of an object from its value at the start to `to`.
struct TweenSpec {
    TweenProperty property = TweenProperty::Scale;
    Vec2 to;
    float duration = 0.25f;
    Ease ease = Ease::Linear;
    // 0: play once; -1: forever, back and forth (there, back, there ...).
    int loops = 0;
    std::function<void()> onComplete;
};

using TweenId = uint64_t;

}  // namespace engine
