// The player data's cached leaderboard records: stored as their JSON text under
// their keys, read back through the record's own reader.
#include <optional>
#include <string>
#include <string_view>

#include "engine/Log.h"
#include "engine/Prefs.h"
#include "leaderboard/data/LeaderConfig.h"
#include "player/DataManager.h"

namespace KestrelGame {
namespace {

constexpr std::string_view KEY_LEADER_BEST = "leader_best";
constexpr std::string_view KEY_LEADER_ME = "leader_me";

void WriteString(std::string_view key, std::string_view value) {
    engine::Prefs& prefs = engine::ActivePrefs();
    prefs.SetString(key, value);
    prefs.Save();
}

std::optional<LeaderConfig> ReadLeader(std::string_view key) {
    const std::string text = engine::ActivePrefs().GetString(key);
    if (text.empty()) return std::nullopt;
    std::optional<LeaderConfig> leader = LeaderConfig::FromJson(text);
    if (!leader) engine::Log::Warning("DataManager: the record stored under '" + std::string(key) + "' is unreadable");
    return leader;
}

}  // namespace

std::optional<LeaderConfig> DataManager::GetBestLeader() { return ReadLeader(KEY_LEADER_BEST); }

void DataManager::SetBestLeader(const LeaderConfig& leader) { WriteString(KEY_LEADER_BEST, leader.ToJson()); }

std::optional<LeaderConfig> DataManager::GetMeLeader() { return ReadLeader(KEY_LEADER_ME); }

void DataManager::SetMeLeader(const LeaderConfig& leader) { WriteString(KEY_LEADER_ME, leader.ToJson()); }

bool DataManager::RecordScore(int score, std::string_view replayBase64) {
    if (score <= GetBest()) return false;
    engine::PrefsBatch batch;
    SetBest(score, replayBase64);
    // The stored own record stays as it is; the upload carries the new best, and it is
    // owed until the server acknowledges it.
    if (GetMeLeader() && !GetFbId().empty()) OweUpload(score);
    return true;
}

void DataManager::OweOwnRecord(const LeaderConfig& record) {
    engine::PrefsBatch batch;
    SetMeLeader(record);
    OweUpload(record.Score);
}

void DataManager::TakeOnlineRecord(const LeaderConfig& record) {
    engine::PrefsBatch batch;
    if (GetLookupOwed() == record.FbId) SetLookupOwed("");
    SetBest(record.Score);
    SetMeLeader(record);
    // The server holds at least this: nothing up to it is owed any more.
    SettleUpload(record.Score);
}

}  // namespace KestrelGame
