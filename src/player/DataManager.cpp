/*
 * Reads and writes the player's saved values straight through the active store, one fixed key per
 * value. Plain values are overwritten and saved in one go. The best score, the start count and the
 * owed upload instead go through the store's raise, add and settle operations, which combine with
 * what another run saved.
 */
#include "player/DataManager.h"

#include "engine/Log.h"
#include "engine/Prefs.h"

namespace KestrelGame {
namespace {

// Saved data is found by these strings: change one, and the value kept under the old name reads as
// missing.
constexpr std::string_view KEY_BEST = "bestscore";
constexpr std::string_view KEY_BEST_REPLAY = "best_replay";
constexpr std::string_view KEY_COIN = "coin";
constexpr std::string_view KEY_HAS_ADS = "has_ads";
constexpr std::string_view KEY_RATE_REVIEW = "rate_review";
constexpr std::string_view KEY_FB_ID = "FbId";
constexpr std::string_view KEY_LISTBEST_USER = "listbest_user";
constexpr std::string_view KEY_UPLOAD_OWED = "upload_owed";
constexpr std::string_view KEY_LOOKUP_OWED = "lookup_owed";

constexpr int DEFAULT_COIN = 100;
constexpr int DEFAULT_HAS_ADS = 1;

void WriteInt(std::string_view key, int value) {
    engine::Prefs& prefs = engine::ActivePrefs();
    prefs.SetInt(key, value);
    prefs.Save();
}

void WriteString(std::string_view key, std::string_view value) {
    engine::Prefs& prefs = engine::ActivePrefs();
    prefs.SetString(key, value);
    prefs.Save();
}

}  // namespace

int DataManager::GetBest() { return engine::ActivePrefs().GetInt(KEY_BEST, 0); }

void DataManager::SetBest(int value) {
    // A missing best reads as 0, so a score of 0 or less is never stored.
    if (value <= GetBest()) return;
    // A raise, not a plain write: another run may have saved a higher best meanwhile.
    engine::Prefs& prefs = engine::ActivePrefs();
    prefs.RaiseInt(KEY_BEST, value);
    prefs.Save();
}

void DataManager::SetBest(int value, std::string_view replayBase64) {
    if (value <= GetBest()) return;
    engine::Prefs& prefs = engine::ActivePrefs();
    prefs.RaiseInt(KEY_BEST, value);
    // The raise leaves a higher best in place, and that best keeps its own replay. Raising 50 to
    // 80 reads back 80, so the replay is written; reading back 90 skips it.
    if (prefs.GetInt(KEY_BEST, 0) == value) {
        if (replayBase64.empty())
            prefs.DeleteKey(KEY_BEST_REPLAY);
        else
            prefs.SetString(KEY_BEST_REPLAY, replayBase64);
    }
    prefs.Save();
}

std::string DataManager::GetBestReplay() { return engine::ActivePrefs().GetString(KEY_BEST_REPLAY); }

int DataManager::GetCoin() { return engine::ActivePrefs().GetInt(KEY_COIN, DEFAULT_COIN); }

void DataManager::SetCoin(int value) { WriteInt(KEY_COIN, value); }

// A missing key reads as 1, so ads stay on until 0 or less is stored.
bool DataManager::GetHasAds() { return engine::ActivePrefs().GetInt(KEY_HAS_ADS, DEFAULT_HAS_ADS) > 0; }

int DataManager::GetNumberRate() {
    // An addition, so that every start counts whatever another run saved; it
    // stops at the largest integer.
    engine::Prefs& prefs = engine::ActivePrefs();
    prefs.AddInt(KEY_RATE_REVIEW, 1);
    prefs.Save();
    return prefs.GetInt(KEY_RATE_REVIEW, 0);
}

std::string DataManager::GetFbId() { return engine::ActivePrefs().GetString(KEY_FB_ID); }

void DataManager::SetFbId(std::string_view value) { WriteString(KEY_FB_ID, value); }

std::string DataManager::GetHighUser() { return engine::ActivePrefs().GetString(KEY_LISTBEST_USER); }

void DataManager::SetHighUser(std::string_view value) { WriteString(KEY_LISTBEST_USER, value); }

std::optional<int> DataManager::GetOwedUpload() {
    const engine::Prefs& prefs = engine::ActivePrefs();
    // Keeps a debt of 0, returned as 0, apart from no debt at all.
    if (!prefs.HasKey(KEY_UPLOAD_OWED)) return std::nullopt;
    return prefs.GetInt(KEY_UPLOAD_OWED, 0);
}

void DataManager::OweUpload(int score) {
    engine::Prefs& prefs = engine::ActivePrefs();
    // With 70 owed, owing 50 leaves 70.
    prefs.RaiseInt(KEY_UPLOAD_OWED, score);
    prefs.Save();
}

void DataManager::SettleUpload(int score) {
    engine::Prefs& prefs = engine::ActivePrefs();
    // With 70 owed, settling 50 leaves the debt standing, while settling 70 clears it.
    prefs.SettleInt(KEY_UPLOAD_OWED, score);
    prefs.Save();
}

std::string DataManager::GetLookupOwed() { return engine::ActivePrefs().GetString(KEY_LOOKUP_OWED); }

void DataManager::SetLookupOwed(std::string_view fbId) { WriteString(KEY_LOOKUP_OWED, fbId); }

}  // namespace KestrelGame
