#pragma once
#include "engine/Behaviour.h"

// Bobs its object up by `distant` and back again, one second each way, forever.
class AutoMovement final : public engine::Behaviour {
public:
    static constexpr float DURATION = 1.0f;

    float distant = 20.0f;

protected:
    // Start rather than Awake: the scene places the object after adding the behaviour.
    void Start() override;
};
