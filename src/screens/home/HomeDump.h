#pragma once
#include "engine/Behaviour.h"

// Reports the home screen under "home" (null in other scenes). It sits on an
// object of its own that stays active: the mode panel is silent while hidden.
class HomeDump final : public engine::Behaviour {
public:
    void Dump(nlohmann::json& out) const override;
};
