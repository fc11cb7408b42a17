#pragma once
#include <array>

#include "engine/Behaviour.h"
#include "engine/Object.h"
#include "engine/Ref.h"
#include "engine/Routine.h"

// Spins its object clockwise by `speed` degrees per step, at most one step a
// frame, while it and its object are enabled.
class Rotate final : public engine::Behaviour {
public:
    static constexpr float STEP_SECONDS = 0.016666668f;

    float speed = 0.0f;
    engine::Ref<engine::Object> trans;
    // Euler angles in degrees (x, y, z); only z shows in a flat scene.
    std::array<float, 3> rotation{};

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    engine::Routine UpdateRotate();
};
