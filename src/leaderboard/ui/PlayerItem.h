#pragma once
#include <cstdint>

#include "engine/Behaviour.h"
#include "engine/Image.h"
#include "engine/Ref.h"
#include "engine/Text.h"
#include "leaderboard/data/LeaderConfig.h"
#include "sdk/Social.h"

// The top-player card: picture, name, "Score: 12,345" and flag.
class PlayerItem final : public engine::Behaviour {
public:
    engine::Ref<engine::Image> imageProfile;
    engine::Ref<engine::Text> textName;
    engine::Ref<engine::Text> textRank;
    engine::Ref<engine::Image> imageCountry;

    void UpdatePlayer(const LeaderConfig& leaderItem);
    void DisplayProfilePic(const sdk::GraphResult& result);

private:
    uint64_t picture_ = 0;
    uint64_t flag_ = 0;  // the flag asked for whose arrival may still show
};
