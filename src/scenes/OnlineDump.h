#pragma once
#include "engine/Behaviour.h"

// Reports the leaderboard screen, the native dialog that waits for an answer and the social
// login in a dump. Every scene has one, on an object of its own that stays active.
class OnlineDump final : public engine::Behaviour {
public:
    void Dump(nlohmann::json& out) const override;
};
