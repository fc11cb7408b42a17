#pragma once
#include "engine/Behaviour.h"
#include "engine/Tween.h"

// Pulses its object between its own scale and `scaleTo`, there and back forever.
// Switched off, it holds still where it is, and goes on from there when switched on.
class AutoScale final : public engine::Behaviour {
public:
    float scaleTo = 0.9f;
    float deltaTime = 2.0f;  // seconds for one way

protected:
    // Start rather than Awake: the scene sets the fields after adding the behaviour.
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    engine::TweenId tween_ = 0;
};
