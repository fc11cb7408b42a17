#pragma once
#include "engine/Behaviour.h"

// Pulses its object between its own scale and `scaleTo`, there and back forever.
class AutoScale final : public engine::Behaviour {
public:
    float scaleTo = 0.9f;
    float deltaTime = 2.0f;  // seconds for one way

protected:
    // Start rather than Awake: the scene sets the fields after adding the behaviour.
    void Start() override;
};
