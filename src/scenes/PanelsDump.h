#pragma once
#include "engine/Behaviour.h"

// Reports which of the game screen's panels are shown, the best score and the rate counter.
// It sits on an object of its own that stays active: the panels' managers are silent while
// their panels are hidden.
class PanelsDump final : public engine::Behaviour {
public:
    void Dump(nlohmann::json& out) const override;
};
