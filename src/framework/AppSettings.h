#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace KestrelGame {

// What an operator may set for a run: from a JSON settings file, then the
// command line. Every value has a working default.
struct AppSettings {
    std::string databaseUrl;                       // realtime database root; empty: play offline
    std::string leaderboardTable = "Leaderboard";  // node of the leaderboard records
    std::string geoEndpoint;                       // country lookup; empty: none
    std::string socialEndpoint;                    // social network; empty: none
    std::string socialAppToken;                    // the game's "APP_ID|CLIENT_TOKEN" there; empty: none
    // The database's identity service: the sign-in exchange, the token refresh and the
    // key they ask for. Any empty: no exchange, and records are written unsigned.
    std::string identityEndpoint;
    std::string tokenEndpoint;
    std::string identityApiKey;
    [[nodiscard]] bool SignsWrites() const {
        return !identityEndpoint.empty() && !tokenEndpoint.empty() && !identityApiKey.empty();
    }
    // A new best goes to the verifier as a replay (`Replays/<id>`) instead of to the board:
    // the game then writes nothing to the leaderboard itself.
    bool verifiedScores = false;
    std::string dataDir;                           // empty: the user's data folder
    int windowWidth = 450;
    int windowHeight = 800;
    int httpTimeoutSeconds = 30;
    bool fullscreen = false;  // start fullscreen (F11 and Alt+Enter switch it while playing)
    std::string fontFile;      // the regular text face; empty: found through the font configuration
    std::string boldFontFile;  // the bold face; likewise

    // Reads a settings file; nothing and a message in `error` when it is unusable.
    static std::optional<AppSettings> Load(const std::string& path, std::string& error);
    // Reads the JSON text of a settings file; every value is checked for its
    // JSON type and range as written. Nothing and a message when it is unusable.
    static std::optional<AppSettings> Parse(std::string_view text, std::string& error);

    // $XDG_DATA_HOME/ornamo, else ~/.local/share/ornamo with the home folder
    // from HOME or the password database; nothing and a message without either.
    static std::optional<std::string> DefaultDataDir(std::string& error);

    static AppSettings& Current();
};

}  // namespace KestrelGame
