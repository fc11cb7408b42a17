#pragma once
#include <cstdint>

#include "engine/Behaviour.h"
#include "engine/Button.h"
#include "engine/Signal.h"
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

    // The card's watch button btnWatch, hidden until the player shown has a game to watch;
    // the texts make room for it while it shows.
    engine::Ref<engine::Button> watchButton;
    // The watch button was pressed: the card's record, and whether the game is the player's
    // own best kept in the player's data.
    engine::Signal<const LeaderConfig&, bool> watchAsked;

    void UpdatePlayer(const LeaderConfig& leaderItem);
    void DisplayProfilePic(const sdk::GraphResult& result);
    void ShowWatch(bool shown, bool own = false);
    [[nodiscard]] bool WatchShown() const { return watchShown_; }
    [[nodiscard]] const LeaderConfig& Record() const { return record_; }

private:
    void WatchClick();

    LeaderConfig record_;
    bool watchShown_ = false;
    bool watchOwn_ = false;
    bool wired_ = false;
    float nameWidth_ = -1, rankWidth_ = -1;  // as built
    uint64_t picture_ = 0;
    uint64_t flag_ = 0;  // the flag asked for whose arrival may still show
};
