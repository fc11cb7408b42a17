#pragma once
#include <vector>

#include "engine/Behaviour.h"
#include "engine/Ref.h"
#include "kit/Backdrop.h"

// Holds a screen's decorative motion still while a panel's shade lies fully
// over it, and lets it go on from where it stood once no shade is left. Under
// the dim nobody follows it, and every pixel it moves would be drawn again
// each frame.
class StillUnderShade final : public engine::Behaviour {
public:
    // The shades that cover the screen when shown.
    std::vector<engine::Ref<Backdrop>> shades;
    // What moves the decoration (turning, bobbing, pulsing behaviours).
    std::vector<engine::Ref<engine::Behaviour>> motions;

    [[nodiscard]] bool Holding() const { return holding_; }

protected:
    void Update() override;
    // Nothing stays held once this is gone or switched off.
    void OnDisable() override { Hold(false); }

private:
    void Hold(bool hold);

    bool holding_ = false;
};
