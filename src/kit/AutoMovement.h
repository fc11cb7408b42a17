#pragma once
#include "engine/Behaviour.h"
#include "engine/Tween.h"

// Bobs its object up by `distant` and back again, one second each way, forever.
// Switched off, it holds still where it is, and goes on from there when switched on.
class AutoMovement final : public engine::Behaviour {
public:
    static constexpr float DURATION = 1.0f;

    float distant = 20.0f;

protected:
    // Start rather than Awake: the scene places the object after adding the behaviour.
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    engine::TweenId tween_ = 0;
};
