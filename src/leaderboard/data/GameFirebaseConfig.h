#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/KestrelSingleton.h"
#include "leaderboard/data/LeaderConfig.h"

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

    // The node of the replays that prove new bests, with the `verifiedScores` setting.
    static constexpr const char* REPLAYS_TABLE = "Replays";

    // Length of the rank list.
    static constexpr int32_t NUMBER_PLAYER = 50;

    // The leaderboard node. Starts as the `leaderboardTable` setting.
    std::string Table;

    GameFirebaseConfig();

    // The configuration node "Config", answer passed on unchanged. The request is
    // owned by `owner` when given (a caller that outlives this scene), else by the
    // scene's database manager, and ends unanswered with its owner.
    void GetConfigGame(TextCallback callback, engine::Behaviour* owner = nullptr);
    // The player with the highest score; from the cache once known. (1, record) for the top
    // player (read now, or the stored copy when the read failed); (1, nothing) when the
    // board was read and holds nobody; (0, nothing) when it could not be read and no copy
    // is stored.
    void GetTopRanking(RecordCallback callback);
    // The best NUMBER_PLAYER records, highest first; later calls merge the own record.
    void GetRankByScore(ListCallback callback);
    // The record whose FbId equals fbId: (1, record) when there is one, (1, nothing)
    // when the answer holds no record at all (null or {}), (0, nothing) when the
    // lookup failed (an error, a time-out, an answer that cannot be read, an answer
    // whose records are all another player's). Only a record stored under the key
    // fbId and carrying FbId fbId is taken: no other player's score or name becomes
    // the player's own.
    void GetLeaderMe(std::string fbId, RecordCallback callback);
    // Writes `score` under the stored social id and reports the outcome; without
    // a stored id nothing happens and the callback is never called. With the
    // `verifiedScores` setting nothing is written (callback(0)): the verifier writes the board.
    void SaveScore(const LeaderConfig& score, SaveCallback callback);
    // The same write without waiting for the outcome.
    void SaveScore(const LeaderConfig& score);
    // Writes what the own record still owes the server (DataManager::GetOwedUpload):
    // the stored own record carrying the highest best known, under the stored social
    // id; the acknowledgement settles the debt up to what was written. One such write
    // is in flight at a time; a call meanwhile sends again after it. Nothing is sent
    // without a debt (callback(1)), without a database (callback(0)), without a stored
    // id (never called back), or when the own record is not the stored id's or its
    // lookup is owed (callback(0)). The write outlives the scene when the service
    // object is there.
    // A write the database refuses for good (its rules, after a renewed token) is never
    // sent again as it is: the own record is looked up once more, a higher best online is
    // taken into the device, and the debt is settled (callback(1)) when the board holds
    // at least as much, else dropped (callback(FirebaseManager::REFUSED_FOR_GOOD)), with one log
    // line. A lookup that fails leaves the lookup owed, so nothing is sent until it ran.
    void SendPending(SaveCallback callback = {});
    // The owner of the owed uploads from now on: a behaviour that outlives the
    // scenes (the app's service object), so that a write goes on after a scene
    // change. Until one is set, or once it is gone, the scene's database manager
    // owns them.
    static void SetUploadOwner(engine::Behaviour* owner);

    // What the caches hold.
    [[nodiscard]] const std::vector<LeaderConfig>& RankList() const { return _listRankByScore; }
    [[nodiscard]] const std::optional<LeaderConfig>& TopPlayer() const { return topPlayerLeader; }

    // Members of an answer that could not be read as records.
    struct Skipped {
        size_t count = 0;
        std::vector<std::string> firstKeys;  // at most MAX_NAMED_SKIPS, as the text has them
    };
    static constexpr size_t MAX_NAMED_SKIPS = 3;

    // Reads a query answer: one object whose members are records, taken in text
    // order, null members dropped, members that are no readable record (a Score that
    // is text, a fraction, beyond 32 bits; a name that is not text; not an object)
    // skipped and counted in `skipped`. JSON null, the answer for a node that holds
    // nothing, is an empty set. Nothing when the text is not such an object (an
    // array, bad UTF-8, over the size cap) or when no member at all is a readable
    // record although some are not null.
    // `keys`, when given, receives the key of each record read, in the same order.
    [[nodiscard]] static std::optional<std::vector<LeaderConfig>> ReadAnswer(std::string_view text,
                                                                             Skipped* skipped = nullptr,
                                                                             std::vector<std::string>* keys = nullptr);

private:
    void OnTopRanking(int flag, const std::string& text, const RecordCallback& callback);
    void OnRankList(int flag, const std::string& text, const ListCallback& callback);
    void MergeOwnRecord();

    std::vector<LeaderConfig> _listRankByScore;
    std::optional<LeaderConfig> topPlayerLeader;
};
