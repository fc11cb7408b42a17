#pragma once
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "engine/Behaviour.h"
#include "engine/Button.h"
#include "engine/Signal.h"
#include "engine/Image.h"
#include "engine/Ref.h"
#include "engine/Text.h"
#include "leaderboard/data/LeaderConfig.h"
#include "sdk/Social.h"

// The graph path of a player's square picture, or nothing for an id that is not a plain id
// (letters and digits): such an id never reaches an address.
[[nodiscard]] std::optional<std::string> ProfilePicPath(const std::string& fbId);

// The picture in an answer, shown whole in `image`; nothing changes without one.
// Shows a profile picture with its corners rounded by PROFILE_CORNER of its side; true when
// it did.
inline constexpr float PROFILE_CORNER = 0.22f;
bool ShowProfilePic(const engine::Ref<engine::Image>& image, const sdk::GraphResult& result);

// A flag image's look as the dump gives it: "flag", "mark" or null (CountryItem::LookOf).
[[nodiscard]] nlohmann::json FlagLook(const engine::Ref<engine::Image>& image);

// One leaderboard row: position, name, score, flag and profile picture.
class LeaderItem final : public engine::Behaviour {
public:
    engine::Ref<engine::Text> textPosition;
    engine::Ref<engine::Text> textName;
    engine::Ref<engine::Text> textScore;
    engine::Ref<engine::Image> profile_pic;
    engine::Ref<engine::Image> imageCountry;

    // The row's watch button, hidden until its player has a game to watch; the name and the
    // score make room for it while it shows.
    engine::Ref<engine::Button> watchButton;
    // The watch button's name; empty: "btnWatchRow" and the row's position (btnWatchRow3).
    std::string watchName;
    // The watch button was pressed: the row's record, and whether the game is the player's own
    // best kept in the player's data (rather than the one under Replays).
    engine::Signal<const LeaderConfig&, bool> watchAsked;

    void SetLeader(int position, const LeaderConfig& _item);
    void DisplayProfilePic(const sdk::GraphResult& result);
    // Shows or hides the watch button; `own`: the game to watch is the player's own best.
    void ShowWatch(bool shown, bool own = false);
    [[nodiscard]] bool WatchShown() const { return watchShown_; }
    [[nodiscard]] const LeaderConfig& Record() const { return record_; }

    // The row as shown: {"pos", "name", "score", "country", "flagLook", "picture"}, and
    // "watch": true while it shows its watch button.
    [[nodiscard]] nlohmann::json Shown() const;

private:
    void WatchClick();

    LeaderConfig record_;
    bool watchShown_ = false;
    bool watchOwn_ = false;
    bool wired_ = false;
    float nameWidth_ = -1, scoreX_ = -1;  // as built
    int position_ = 0;
    std::optional<std::string> country_;  // the code whose flag is shown
    uint64_t picture_ = 0;                // the picture request whose answer may still show
    uint64_t flag_ = 0;                   // the flag asked for whose arrival may still show
    bool pictureShown_ = false;           // a picture from the network is on the row
};
