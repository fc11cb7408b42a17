#pragma once
#include "engine/Behaviour.h"

// Removes its object `time` seconds of game time after the object first runs.
class DestroyAfterTime final : public engine::Behaviour {
public:
    float time = 0.0f;

protected:
    // Start rather than Awake: the scene or template sets `time` after adding the behaviour.
    void Start() override;
};
