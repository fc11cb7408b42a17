#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "player/KestrelSingleton.h"
#include "player/LeaderConfig.h"

// Kinds of leaderboard a screen may show; nothing depends on the value yet.
enum class TYPE_LEADER { ALL = 0, LOCAL = 1 };

// The leaderboard's data: the remote configuration node, the top player, the
// best 50 merged with the player's own record, the own record by social id and
// the record write. Caches what it read for the life of its scene and falls
// back to the stored copies ("leader_best", "listbest_user") when the network fails.
//
// Callbacks take the result flag first: 1 success, 0 failure; treat any value
// above 0 as success. A failed read hands over no record (std::nullopt).
class GameFirebaseConfig final : public KestrelGame::KestrelSingleton<GameFirebaseConfig> {
public:
    using TextCallback = std::function<void(int, std::string)>;
    using RecordCallback = std::function<void(int, std::optional<LeaderConfig>)>;
    using ListCallback = std::function<void(int, std::optional<std::vector<LeaderConfig>>)>;
    using SaveCallback = std::function<void(int)>;

    // Length of the rank list.
    static constexpr int32_t NUMBER_PLAYER = 50;

    // The leaderboard node. Starts as the `leaderboardTable` setting.
    std::string Table;

    GameFirebaseConfig();

    // The configuration node "Config", answer passed on unchanged. The request is
    // owned by `owner` when given (a caller that outlives this scene), else by the
    // scene's database manager, and ends unanswered with its owner.
    void GetConfigGame(TextCallback callback, engine::Behaviour* owner = nullptr);
    // The player with the highest score; from the cache once known.
    void GetTopRanking(RecordCallback callback);
    // The best NUMBER_PLAYER records, highest first; later calls merge the own record.
    void GetRankByScore(ListCallback callback);
    // The record whose FbId equals fbId.
    void GetLeaderMe(std::string fbId, RecordCallback callback);
    // Writes `score` under the stored social id and reports the outcome; without
    // a stored id nothing happens and the callback is never called.
    void SaveScore(const LeaderConfig& score, SaveCallback callback);
    // The same write without waiting for the outcome.
    void SaveScore(const LeaderConfig& score);

    // What the caches hold.
    [[nodiscard]] const std::vector<LeaderConfig>& RankList() const { return _listRankByScore; }
    [[nodiscard]] const std::optional<LeaderConfig>& TopPlayer() const { return topPlayerLeader; }

    // Reads a query answer: one object whose members are records, taken in text
    // order, null members dropped. JSON null, the answer for a node that holds
    // nothing, is an empty set. Nothing when the text is not such an object (an
    // array, a record of the wrong shape, bad UTF-8, over the size cap).
    [[nodiscard]] static std::optional<std::vector<LeaderConfig>> ReadAnswer(std::string_view text);

private:
    void OnTopRanking(int flag, const std::string& text, const RecordCallback& callback);
    void OnRankList(int flag, const std::string& text, const ListCallback& callback);
    void MergeOwnRecord();

    std::vector<LeaderConfig> _listRankByScore;
    std::optional<LeaderConfig> topPlayerLeader;
};
