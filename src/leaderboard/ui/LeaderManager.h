#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/Behaviour.h"
#include "engine/Object.h"
#include "engine/Ref.h"
#include "engine/Signal.h"
#include "leaderboard/data/GameFirebaseConfig.h"
#include "leaderboard/data/LeaderConfig.h"
#include "leaderboard/ui/LeaderItem.h"
#include "sdk/Social.h"

// The leaderboard screen: the best 50 under the player's own row, and the social login.
class LeaderManager final : public engine::Behaviour {
public:
    // Error texts of a failed login up to this length say nothing the player can use.
    static constexpr size_t LOGIN_ERROR_LEAD = 50;
    static constexpr const char* TITLE = "Message";
    static constexpr const char* PROFILE_FAILED = "User cancelled login!";
    static constexpr const char* LOGIN_FAILED = "Could not log in. Please try again.";
    static constexpr const char* LOGIN_CANCELLED = "Login cancelled.";
    // What the list says when a load ends without rows: a line and a smaller one under it.
    struct Note {
        const char* line;
        const char* detail;
    };
    static constexpr Note EMPTY_BOARD{"No scores yet", "Be the first on the board!"};
    static constexpr Note OFFLINE_BOARD{"You are offline", "Scores show here when you are online"};
    static constexpr Note FAILED_BOARD{"Scores could not be loaded", "Please try again later"};
    // The login button's caption while a login runs.
    static constexpr const char* LOGGING_IN = "LOGGING IN...";
    // What stands in the login button's place in a copy that cannot log in.
    static constexpr const char* NO_LOGIN = "Logging in is not available in this copy";
    // Longest name written into a record, in UTF-16 code units as the database's rules count.
    static constexpr size_t MAX_RECORD_NAME_UNITS = LeaderConfig::MAX_NAME_UNITS;

    // Makes one list row (carrying a LeaderItem) under the given parent.
    std::function<engine::Object*(engine::Object* parent)> leaderPrefabs;
    engine::Ref<engine::Object> panelLoading;
    engine::Ref<engine::Object> buttonLogin;
    // Shown in the login button's place instead of it when this copy of the game cannot log
    // in at all (sdk::Social::LoginAvailable), so that the place says why it holds no button
    // (optional).
    engine::Ref<engine::Object> loginNote;
    engine::Ref<LeaderItem> leaderMe;
    engine::Ref<engine::Object> parentLeader;
    TYPE_LEADER type = TYPE_LEADER::ALL;
    // Shown over the list when a load ends without rows (optional); its text, and that of its
    // child "detail", say why.
    engine::Ref<engine::Object> emptyNote;
    // Where the loading indicator goes, and how big it is, while rows are shown: beside the
    // list's heading, so that it never draws over a row. Its own place is the middle of the list.
    engine::Vec2 loadingBesideRows{0, 0};
    float loadingBesideRowsScale = 0.4f;
    std::string fbId;
    // Rows whose player has a game to watch show a watch button (the player's own best from
    // the player's data, the others' from the database's Replays); off: no row does.
    bool watchable = false;
    // A row's watch button was pressed: its record, whether the game is the player's own best,
    // and where the list was scrolled.
    engine::Signal<const LeaderConfig&, bool, float> watchAsked;

    void StartLeader();
    // The next loads of the list, until the screen closes, scroll it to `offset` instead of
    // its top (back from watching a game).
    void ScrollAfterLoad(float offset);
    // Logged in, and (where writes are signed) signed in to the database.
    [[nodiscard]] static bool SignedIn();
    void SendGetList();
    void ProcessData(int error, const std::optional<std::vector<LeaderConfig>>& obj);
    void SendScore(LeaderConfig leader);
    void LoginFacebookClick();
    void AuthCallback(const sdk::LoginResult& result);
    void ProcessFinishLogin(const sdk::GraphResult& result);
    void CloseLeaderBoard();

    // The text of the "Message" dialog after a failed login.
    [[nodiscard]] static std::string LoginFailureText(const sdk::LoginResult& result);

    // {"loading", "login", "own", "rows"} as shown.
    [[nodiscard]] nlohmann::json Shown() const;

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    void ShowLoading(bool shown);
    // The login button where a player can log in; where this copy cannot, the note in its place.
    // Not offered: neither.
    void OfferLogin(bool offered);
    // The login button says whether a login runs, and cannot be pressed again meanwhile.
    void ShowLoginRunning(bool running);
    void OnLeaderMe(int flag, std::optional<LeaderConfig> record, int best, const std::string& name);
    void LookedUpAndOwed(const LeaderConfig& record);
    // Looks the own record up by fbId; `name` names a record made when there is none.
    void LookUp(const std::string& name);
    // The stored own record when it is the record of `id`.
    [[nodiscard]] static std::optional<LeaderConfig> OwnRecord(const std::string& id);
    void FillOwnRow(LeaderItem& row, const LeaderConfig& record);
    void AskWatch(const LeaderConfig& record, bool own);
    void LookForReplays();
    // The rows under parentLeader that are not being destroyed, in order.
    [[nodiscard]] std::vector<LeaderItem*> Rows() const;

    std::optional<engine::Vec2> loadingHome_;
    std::optional<float> scrollAfterLoad_;
    bool ownWired_ = false;  // the own row's watch button reaches watchAsked
    std::string loginCaption_;
};
