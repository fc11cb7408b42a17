#include "leaderboard/data/GameFirebaseConfig.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "framework/AppSettings.h"
#include "leaderboard/data/FirebaseManager.h"
#include "framework/JsonHelper.h"
#include "player/DataManager.h"

namespace {

constexpr const char* CONFIG_NODE = "Config";
constexpr const char* SCORE = "Score";
constexpr const char* FB_ID = "FbId";
// The top player is the best of a handful, so that ties at the top have company to sort against.
constexpr int32_t TOP_CANDIDATES = 5;

using KestrelGame::DataManager;

void SortByScore(std::vector<LeaderConfig>& records) {
    // Stable: equal scores keep the order of the answer text.
    std::stable_sort(records.begin(), records.end(),
                     [](const LeaderConfig& a, const LeaderConfig& b) { return a.Score > b.Score; });
}

FirebaseManager* Db() { return FirebaseManager::Instance(); }

// An answer read with ReadAnswer; the records left out are named in one log line.
std::optional<std::vector<LeaderConfig>> ReadRecords(std::string_view text, std::vector<std::string>* keys = nullptr) {
    GameFirebaseConfig::Skipped skipped;
    std::optional<std::vector<LeaderConfig>> records = GameFirebaseConfig::ReadAnswer(text, &skipped, keys);
    if (skipped.count > 0) {
        std::string keys;
        for (const std::string& key : skipped.firstKeys) keys += (keys.empty() ? "" : ", ") + key;
        if (skipped.count > skipped.firstKeys.size()) keys += ", ...";
        engine::Log::Warning(std::to_string(skipped.count) +
                             (skipped.count == 1 ? " record of the answer cannot be read and is"
                                                 : " records of the answer cannot be read and are") +
                             " left out: " + engine::Log::Outside(keys));
    }
    return records;
}

// Scores beyond 32 bits, texts and objects sort above every whole number: the bound
// keeps them out of the answer, so that they take no place of a readable record.
constexpr int32_t HIGHEST_SCORE = std::numeric_limits<int32_t>::max();

// The write of the own record's debt in flight, if any. It lives on a behaviour and
// goes with it; the acknowledgement then never comes and the debt stays owed.
struct Upload {
    engine::Ref<engine::Behaviour> owner;
    bool again = false;  // asked for meanwhile: sent again once this one is answered
    std::vector<GameFirebaseConfig::SaveCallback> waiting;

    [[nodiscard]] bool InFlight() const { return owner.Get() != nullptr; }
};

Upload& CurrentUpload() {
    static Upload upload;
    return upload;
}

// A caller that outlives the scenes (the app's service object), when one said so.
engine::Ref<engine::Behaviour>& LongLivedOwner() {
    static engine::Ref<engine::Behaviour> owner;
    return owner;
}

// The writes outlive the scene when a long-lived owner is there.
engine::Behaviour* UploadOwner(FirebaseManager* db) {
    if (engine::Behaviour* owner = LongLivedOwner().Get()) return owner;
    return db;
}

// A write of `score` the database refused for good: what the board holds decides what
// becomes of the debt, and nothing is sent again as it was.
// `again`: more was asked for while the refused write flew; what is still owed after the
// settling goes next.
void SettleRefused(const std::string& id, int score, std::vector<GameFirebaseConfig::SaveCallback> waiting,
                   bool again) {
    const auto tell = [waiting = std::move(waiting), again](int flag) {
        if (again && flag != 0 && DataManager::GetOwedUpload()) {
            GameFirebaseConfig::Instance()->SendPending([waiting](int f) {
                for (const GameFirebaseConfig::SaveCallback& w : waiting) w(f);
            });
            return;
        }
        for (const GameFirebaseConfig::SaveCallback& w : waiting) w(flag);
    };
    // Owed until it ran: no upload goes out meanwhile, nor after a kill before it answers.
    DataManager::SetLookupOwed(id);
    GameFirebaseConfig::Instance()->GetLeaderMe(id, [id, score, tell](int flag, std::optional<LeaderConfig> online) {
        if (flag <= 0) {
            engine::Log::Warning("the database refused the own record with " + std::to_string(score) +
                                 " and its record could not be looked up; nothing is sent until it is");
            tell(0);
            return;
        }
        const bool settled = online && online->Score >= score;
        {
            // The lookup done, the board's record taken and the debt settled or dropped: one save.
            engine::PrefsBatch batch;
            if (DataManager::GetLookupOwed() == id) DataManager::SetLookupOwed("");
            // What the board holds is the player's: a higher best from another device comes in.
            if (online) DataManager::TakeOnlineRecord(*online);
            DataManager::SettleUpload(score);
        }
        if (settled) {
            engine::Log::Info("the board already holds " + std::to_string(online->Score) +
                              " for the own record: the upload of " + std::to_string(score) + " is settled");
            tell(1);
            return;
        }
        engine::Log::Warning("the database refuses the own record with " + std::to_string(score) +
                             " for good; the upload is dropped (the board holds " +
                             (online ? std::to_string(online->Score) : std::string("no record")) + ")");
        tell(FirebaseManager::REFUSED_FOR_GOOD);
    });
}

}  // namespace

void GameFirebaseConfig::SetUploadOwner(engine::Behaviour* owner) { LongLivedOwner() = engine::Ref<engine::Behaviour>(owner); }

GameFirebaseConfig::GameFirebaseConfig() : Table(KestrelGame::AppSettings::Current().leaderboardTable) {}

std::optional<std::vector<LeaderConfig>> GameFirebaseConfig::ReadAnswer(std::string_view text, Skipped* skipped,
                                                                         std::vector<std::string>* keys) {
    if (text.size() > FirebaseManager::MAX_ANSWER_BYTES) return std::nullopt;
    // ordered_json keeps the members in the order of the text.
    const auto parsed = nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    std::vector<LeaderConfig> records;
    // The database answers a node that holds nothing with JSON null.
    if (parsed.is_null()) return records;
    if (!parsed.is_object()) return std::nullopt;
    records.reserve(parsed.size());
    Skipped skips;
    for (const auto& [key, value] : parsed.items()) {
        if (value.is_null()) continue;
        try {
            records.push_back(value.get<LeaderConfig>());
            if (keys) keys->push_back(key);
        } catch (const std::exception&) {
            // Anyone may write a record: one that cannot be read hides only itself.
            if (skips.count++ < MAX_NAMED_SKIPS) skips.firstKeys.push_back(key);
        }
    }
    if (skipped) *skipped = skips;
    if (records.empty() && skips.count > 0) return std::nullopt;
    return records;
}

void GameFirebaseConfig::GetConfigGame(TextCallback callback, engine::Behaviour* owner) {
    FirebaseManager* db = Db();
    db->GetAllData(CONFIG_NODE);
    (owner ? owner : db)->StartRoutine(db->Build(std::move(callback)));
}

void GameFirebaseConfig::GetTopRanking(RecordCallback callback) {
    if (topPlayerLeader) {
        if (callback) callback(1, topPlayerLeader);
        return;
    }
    FirebaseManager* db = Db();
    db->GetAllData(Table).OrderBy(SCORE).EndAt(HIGHEST_SCORE).LimitToLast(TOP_CANDIDATES);
    engine::Ref<GameFirebaseConfig> self(this);
    db->StartRoutine(db->Build([self, callback = std::move(callback)](int flag, std::string text) {
        // The caches went with their scene: nobody is left to answer.
        if (GameFirebaseConfig* me = self.Get()) me->OnTopRanking(flag, text, callback);
    }));
}

void GameFirebaseConfig::OnTopRanking(int flag, const std::string& text, const RecordCallback& callback) {
    if (flag <= 0 || text.empty()) {
        topPlayerLeader = DataManager::GetBestLeader();
        if (callback) callback(topPlayerLeader ? 1 : 0, topPlayerLeader);
        return;
    }
    std::optional<std::vector<LeaderConfig>> records = ReadRecords(text);
    if (!records) {
        engine::Log::Warning("the top player's answer is not a set of records");
        if (callback) callback(0, std::nullopt);
        return;
    }
    if (records->empty()) {
        // Read, and nobody on the board: not a failure.
        if (callback) callback(1, std::nullopt);
        return;
    }
    SortByScore(*records);
    topPlayerLeader = std::move(records->front());
    DataManager::SetBestLeader(*topPlayerLeader);
    if (callback) callback(1, topPlayerLeader);
}

void GameFirebaseConfig::GetRankByScore(ListCallback callback) {
    if (!_listRankByScore.empty()) {
        MergeOwnRecord();
        if (callback) callback(1, _listRankByScore);
        return;
    }
    FirebaseManager* db = Db();
    db->GetAllData(Table).OrderBy(SCORE).EndAt(HIGHEST_SCORE).LimitToLast(NUMBER_PLAYER);
    engine::Ref<GameFirebaseConfig> self(this);
    db->StartRoutine(db->Build([self, callback = std::move(callback)](int flag, std::string text) {
        if (GameFirebaseConfig* me = self.Get()) me->OnRankList(flag, text, callback);
    }));
}

void GameFirebaseConfig::OnRankList(int flag, const std::string& text, const ListCallback& callback) {
    if (flag <= 0 || text.empty()) {
        const std::string stored = DataManager::GetHighUser();
        if (stored.empty()) {
            if (callback) callback(0, std::nullopt);
            return;
        }
        std::vector<LeaderConfig> items;
        try {
            items = JsonHelper::FromJson<LeaderConfig>(stored);
        } catch (const std::exception& error) {
            engine::Log::Warning(std::string("the stored rank list is unreadable: ") + engine::Log::Outside(error.what()));
            if (callback) callback(0, std::nullopt);
            return;
        }
        // The stored order is the order of the load that stored it.
        _listRankByScore = std::move(items);
        if (callback) callback(1, _listRankByScore);
        return;
    }
    std::optional<std::vector<LeaderConfig>> records = ReadRecords(text);
    if (!records) {
        engine::Log::Warning("the rank list's answer is not a set of records");
        if (callback) callback(0, std::nullopt);
        return;
    }
    SortByScore(*records);
    _listRankByScore = std::move(*records);
    DataManager::SetHighUser(JsonHelper::ToJson(_listRankByScore));
    if (callback) callback(1, _listRankByScore);
}

void GameFirebaseConfig::MergeOwnRecord() {
    const std::optional<LeaderConfig> me = DataManager::GetMeLeader();
    if (!me) return;
    auto found = std::find_if(_listRankByScore.begin(), _listRankByScore.end(),
                              [&](const LeaderConfig& r) { return r.FbId == me->FbId; });
    if (found != _listRankByScore.end()) {
        found->Score = std::max(found->Score, me->Score);
    } else {
        _listRankByScore.push_back(*me);
    }
    SortByScore(_listRankByScore);
    // One record came in at most, so one going out keeps the length.
    if (_listRankByScore.size() > static_cast<size_t>(NUMBER_PLAYER)) _listRankByScore.pop_back();
}

void GameFirebaseConfig::GetLeaderMe(std::string fbId, RecordCallback callback) {
    FirebaseManager* db = Db();
    db->GetAllData(Table).OrderBy(FB_ID).EqualTo(fbId);
    db->StartRoutine(db->Build([fbId, callback = std::move(callback)](int flag, std::string text) {
        if (!callback) return;
        if (flag > 0 && !text.empty()) {
            // Only the database's empty answer says that there is no record: anything
            // else that yields none is a failed lookup, never a reason to make one.
            if (text == "null") return callback(1, std::nullopt);
            std::vector<std::string> keys;
            std::optional<std::vector<LeaderConfig>> records = ReadRecords(text, &keys);
            if (records && records->empty()) return callback(1, std::nullopt);
            if (records) {
                // The player's own record lives under the player's id and names it.
                for (size_t i = 0; i < records->size(); ++i)
                    if (keys[i] == fbId && (*records)[i].FbId == fbId) return callback(1, std::move((*records)[i]));
                engine::Log::Warning("the own record's answer holds " + std::to_string(records->size()) +
                                     (records->size() == 1 ? " record" : " records") +
                                     " of other players and none of the player's own; none is taken");
            } else {
                engine::Log::Warning("the own record's answer is not a set of records");
            }
        }
        callback(0, std::nullopt);
    }));
}

void GameFirebaseConfig::SaveScore(const LeaderConfig& score, SaveCallback callback) {
    const std::string id = DataManager::GetFbId();
    if (id.empty()) return;
    // With verified scores only the verifier writes the board.
    if (KestrelGame::AppSettings::Current().verifiedScores) {
        if (callback) callback(0);
        return;
    }
    Db()->SaveData(score, Table, id, std::move(callback));
}

void GameFirebaseConfig::SaveScore(const LeaderConfig& score) {
    const std::string id = DataManager::GetFbId();
    if (id.empty() || KestrelGame::AppSettings::Current().verifiedScores) return;
    Db()->SendData(score, Table, id);
}

void GameFirebaseConfig::SendPending(SaveCallback callback) {
    Upload& upload = CurrentUpload();
    if (upload.InFlight()) {
        upload.again = true;
        if (callback) upload.waiting.push_back(std::move(callback));
        return;
    }
    upload = Upload{};
    const std::string id = DataManager::GetFbId();
    if (id.empty()) return;
    FirebaseManager* db = Db();
    if (FirebaseManager::TrimmedRoot(db->FirebaseUrl).empty()) {
        if (callback) callback(0);
        return;
    }
    if (!DataManager::GetOwedUpload()) {
        if (callback) callback(1);
        return;
    }
    std::optional<LeaderConfig> me = DataManager::GetMeLeader();
    // Another id's record, or one whose state online is unknown, is not written over.
    if (!me || me->FbId != id || DataManager::GetLookupOwed() == id) {
        if (callback) callback(0);
        return;
    }
    // Saving again reads what another copy of the game saved meanwhile: the write then
    // carries the highest best that either knows.
    DataManager::OweUpload(*DataManager::GetOwedUpload());
    int score = std::max(DataManager::GetBest(), DataManager::GetOwedUpload().value_or(0));
    // A record kept from before names were fitted to the rules goes out as they take it.
    me->UserName = LeaderConfig::FitName(me->UserName);
    std::string body, table = Table;
    if (KestrelGame::AppSettings::Current().verifiedScores) {
        // The verifier writes the board: the game sends the replay that proves its best,
        // and writes nothing to the leaderboard itself.
        score = DataManager::GetBest();
        std::string replay = DataManager::GetBestReplay();
        if (replay.empty()) {
            engine::Log::Warning("the best score has no replay to prove it: nothing is sent for verifying");
            if (callback) callback(0);
            return;
        }
        nlohmann::ordered_json entry = {{"CountryCode", me->CountryCode},
                                        {"Replay", std::move(replay)},
                                        {"Score", score},
                                        {"UserName", me->UserName}};
        body = entry.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        table = REPLAYS_TABLE;
    } else {
        me->Score = score;
        const nlohmann::ordered_json record = *me;
        body = record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
    engine::Behaviour* owner = UploadOwner(db);
    upload.owner = owner;
    if (callback) upload.waiting.push_back(std::move(callback));
    owner->StartRoutine(db->Put(std::move(body), std::move(table), id, [score, id](int flag) {
        if (flag > 0) DataManager::SettleUpload(score);
        Upload& done = CurrentUpload();
        std::vector<SaveCallback> waiting = std::move(done.waiting);
        const bool again = done.again;
        done = Upload{};
        if (flag == FirebaseManager::REFUSED_FOR_GOOD) {
            SettleRefused(id, score, std::move(waiting), again);
            return;
        }
        if (flag > 0 && again) {
            // Someone asked while this one flew: what is owed now goes next, and they
            // all hear of that write.
            GameFirebaseConfig::Instance()->SendPending([waiting = std::move(waiting)](int f) {
                for (const SaveCallback& w : waiting) w(f);
            });
            return;
        }
        for (const SaveCallback& w : waiting) w(flag);
    }));
}
