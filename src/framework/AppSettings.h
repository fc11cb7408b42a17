#pragma once
#include <optional>
#include <string>

namespace KestrelGame {

// What an operator may set for a run: from a JSON settings file, then the
// command line. Every value has a working default.
struct AppSettings {
    std::string databaseUrl;                       // realtime database root; empty: play offline
    std::string leaderboardTable = "Leaderboard";  // node of the leaderboard records
    std::string geoEndpoint;                       // country lookup; empty: none
    std::string socialEndpoint;                    // social network; empty: none
    std::string socialAppToken;                    // the game's "APP_ID|CLIENT_TOKEN" there; empty: none
    std::string dataDir;                           // empty: the user's data folder
    int windowWidth = 450;
    int windowHeight = 800;
    int httpTimeoutSeconds = 30;

    // Reads a settings file; nothing and a message in `error` when it is unusable.
    static std::optional<AppSettings> Load(const std::string& path, std::string& error);

    static AppSettings& Current();
};

}  // namespace KestrelGame
