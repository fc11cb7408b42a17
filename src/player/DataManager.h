#pragma once
#include <optional>
#include <string>
#include <string_view>


class LeaderConfig;

namespace KestrelGame {

// The one catalogue of what the game remembers between launches. Nothing is
// cached: every read goes to the active store, and every write is saved
// before the setter returns, except inside an engine::PrefsBatch, whose end
// saves all of its writes in one step.
class DataManager {
public:
    DataManager() = delete;

    [[nodiscard]] static int GetBest();
    // Only ever raises the best score; an equal or lower value writes nothing.
    static void SetBest(int value);
    // The same, with the replay of the game that made it (base64 of its bytes, "best_replay"),
    // in the same save; an empty replay removes the one kept. The replay is written only when
    // this best is the one the store holds. Another copy of the game on the same data folder
    // may still save a higher best in between; the replay names its score, so a reader takes
    // it as the best's only when the two agree.
    static void SetBest(int value, std::string_view replayBase64);
    // The replay of the stored best (base64), "" when none was kept.
    [[nodiscard]] static std::string GetBestReplay();

    [[nodiscard]] static int GetCoin();
    static void SetCoin(int value);

    [[nodiscard]] static bool GetHasAds();

    // Counts one more game started and returns the new count (1 on the first call).
    static int GetNumberRate();

    [[nodiscard]] static std::string GetFbId();
    static void SetFbId(std::string_view value);

    // The cached leaderboard records (the top player, the own record), kept by the
    // leaderboard's data layer, which knows their form (leaderboard/data/LeaderCache.cpp).
    [[nodiscard]] static std::optional<LeaderConfig> GetBestLeader();
    static void SetBestLeader(const LeaderConfig& leader);

    [[nodiscard]] static std::optional<LeaderConfig> GetMeLeader();
    static void SetMeLeader(const LeaderConfig& leader);

    [[nodiscard]] static std::string GetHighUser();
    static void SetHighUser(std::string_view value);

    // The score the leaderboard still owes the server for the own record: kept until
    // the server acknowledges a write of at least as much. It only rises, and an
    // acknowledgement settles it only up to the score written, so another copy of the
    // game on the same store never lowers or drops what this one still owes.
    [[nodiscard]] static std::optional<int> GetOwedUpload();
    // Owes at least `score` (and saves, which also reads what other copies saved).
    static void OweUpload(int score);
    // The server holds at least `score`: a debt up to it is paid.
    static void SettleUpload(int score);

    // Writes that belong together, each pair saved in one step (a process killed between
    // them leaves both or neither on disk):
    // A game's final score: a new best is raised and, for a player with a stored own record
    // and social id, owed to the server in the same save, with the replay that proves it
    // (base64; "" when there is none, which drops the replay of the best it replaces).
    // True when it was a new best.
    static bool RecordScore(int score, std::string_view replayBase64 = {});
    // The own record about to be written: stored, and its score owed, in one save.
    static void OweOwnRecord(const LeaderConfig& record);
    // The own record as the server holds it: the best raised to its score, the record kept,
    // a debt up to its score settled and its lookup no longer owed, in one save.
    static void TakeOnlineRecord(const LeaderConfig& record);

    // The social id whose own-record lookup failed and is to run again; empty when none.
    [[nodiscard]] static std::string GetLookupOwed();
    static void SetLookupOwed(std::string_view fbId);
};

}  // namespace KestrelGame
