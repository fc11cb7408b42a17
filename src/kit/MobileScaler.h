#pragma once
#include "engine/Behaviour.h"
#include "engine/Math.h"

// Fits the user interface to the screen: wider than the reference shape, the
// layout follows the screen height; otherwise it follows the width.
class MobileScaler final : public engine::Behaviour {
public:
    static constexpr engine::Vec2 REFERENCE_RESOLUTION{720.0f, 1280.0f};

    int width = 0;
    int height = 0;

    // 1 when the screen is relatively wider than the reference, else 0.
    [[nodiscard]] static float GetMatch(int width, int height, engine::Vec2 reference);

protected:
    void Awake() override;
    void Update() override;

private:
    void Fit();
};
