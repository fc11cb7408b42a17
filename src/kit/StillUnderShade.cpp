#include "kit/StillUnderShade.h"

void StillUnderShade::Update() {
    bool covered = false;
    for (const auto& ref : shades) {
        const Backdrop* shade = ref.Get();
        // Still fading in, the shade lets the motion show through: it runs on until the dim is whole.
        if (shade && shade->IsActiveAndEnabled() && !shade->Fading()) {
            covered = true;
            break;
        }
    }
    Hold(covered);
}

void StillUnderShade::Hold(bool hold) {
    if (hold == holding_) return;
    holding_ = hold;
    for (const auto& ref : motions)
        if (engine::Behaviour* b = ref.Get()) b->SetEnabled(!hold);
}
