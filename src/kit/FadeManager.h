#pragma once
#include "engine/Behaviour.h"
#include "engine/Math.h"

// Sizes its object's collision box to the whole screen.
class FadeManager final : public engine::Behaviour {
public:
    // The engine has no colliders: this is the box's size, in screen pixels.
    engine::Vec2 boxSize;

protected:
    void Awake() override;
};
