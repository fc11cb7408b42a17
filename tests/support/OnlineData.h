#pragma once
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

// What the tests put on the local database server and in the configuration it serves.
namespace support {

// A board of two players, Hiro (JP, 9,100) on top of Sven (SE, 4,200), as the game's
// "Leaderboard" node holds them.
inline constexpr const char* TWO_PLAYER_BOARD =
    R"({"7":{"CountryCode":"SE","FbId":"7","Score":4200,"UserName":"Sven"},)"
    R"("8":{"CountryCode":"JP","FbId":"8","Score":9100,"UserName":"Hiro"}})";

// One game of the configuration's promotion list.
inline nlohmann::json PromotedGame(const std::string& package, const std::string& icon = "") {
    return {{"appPackage", package}, {"appId", package}, {"appIcon", icon}};
}

// The configuration of a release: every placement in use, a banner in play, and three
// games promoted, the game itself among them. `icon` gives each game's icon address from
// its short name (stack, ornamo, drift).
inline nlohmann::json ReleaseConfig(const std::function<std::string(const std::string& name)>& icon) {
    return {{"Mode_Ads", 0},
            {"Admob_Ads", 2},
            {"Unity_Ads", 1},
            {"Pause_Ads", 0},
            {"Over_Ads", 1},
            {"Replay_Ads", 1},
            {"Time_Ads", 30},
            {"Banner_Ads", 1},
            {"Display_Ads", 1},
            {"MoreGame", nlohmann::json::array({PromotedGame("com.kestrel.stack", icon("stack")),
                                                PromotedGame("com.kestrel.ornamo", icon("ornamo")),
                                                PromotedGame("com.kestrel.drift", icon("drift"))})}};
}

}  // namespace support
