/*
 * Ends a game on screen: ShowOver records the score, sends what is still owed to the leaderboard,
 * fills the texts and opens the panel, and the click handlers lead on to a new game, the home
 * scene, the rate prompt or the board. Work that must wait for the panel's animation, such as
 * ending the game or loading a scene, is passed to Open or Close as a callback.
 */
#include "screens/over/OverManager.h"

#include <optional>

#include "engine/Engine.h"
#include "framework/CUtils.h"
#include "game/GameManager.h"
#include "leaderboard/data/GameFirebaseConfig.h"
#include "leaderboard/ui/LeaderManager.h"
#include "player/DataManager.h"
#include "kit/PanelScale.h"
#include "player/SoundManager.h"
#include "sdk/Analytics.h"
#include "services/data/KestrelAdsManager.h"
#include "services/data/KestrelExecute.h"

namespace {

KestrelGame::SoundManager* Sound() { return KestrelGame::SoundManager::Instance(); }
KestrelGame::KestrelAdsManager* Ads() { return KestrelGame::KestrelAdsManager::Instance(); }
KestrelGame::KestrelExecute* Config() { return KestrelGame::KestrelExecute::Instance(); }

void SetText(const engine::Ref<engine::Text>& text, int value) {
    if (engine::Text* t = text.Get()) t->text = CUtils::FormatN0(value);
}

}  // namespace

void OverManager::ShowOver(int score) {
    if (engine::Object* leader = leaderObj.Get()) leader->SetActive(false);
    // A new best, the upload it owes and the replay that proves it (when this game's replay
    // is at hand) are saved together.
    const std::vector<uint8_t>& replay = GameManager::LastReplay();
    const replay::ReadResult kept = replay::Read(replay);
    // A replay is stored only if it can be read, claims a finished game and claims this very
    // score. With a claim of 420 and a score of 400, an empty string goes to RecordScore instead.
    const bool proves = kept.replay && kept.replay->claim.over && kept.replay->claim.score == score;
    const bool beaten =
        KestrelGame::DataManager::RecordScore(score, proves ? replay::ToBase64(replay) : std::string());
    const int best = beaten ? score : KestrelGame::DataManager::GetBest();
    // Set both ways, so a badge left from an earlier showing goes away when the best is not
    // beaten.
    if (engine::Object* badge = newBest.Get()) badge->SetActive(beaten);
    // A new best now, or one an earlier write failed to deliver.
    GameFirebaseConfig::Instance()->SendPending();
    SetText(txtScore, score);
    SetText(txtBest, best);
    Open([] {
        if (GameManager* gm = GameManager::Instance()) gm->End();
        Ads()->ShowBannerRect();
    });
}

void OverManager::ReplayClick() {
    Sound()->PlaySound("click");
    sdk::CurrentAnalytics().LogEvent("OVER_REPLAY");
    Close([] { engine::Engine::Get().LoadScene("GameScene"); });
}

void OverManager::HomeClick() {
    Sound()->PlaySound("click");
    Close([] {
        // The ad on leaving shows only where the game-over setting is off: adsReplay 1 with
        // adsOver 0 shows it, adsOver 1 does not.
        if (Config()->adsReplay > 0 && Config()->adsOver <= 0) Ads()->ShowInter();
        engine::Engine::Get().LoadScene("HomeScene");
    });
}

void OverManager::RateClick() {
    Sound()->PlaySound("click");
    if (GameManager* gm = GameManager::Instance()) gm->ShowRate();
}

void OverManager::HighScoreClick() {
    Sound()->PlaySound("click");
    engine::Object* leader = leaderObj.Get();
    if (!leader) return;
    leader->SetActive(true);
    // The board appears at once here, without growing, so its loading starts right away.
    if (auto* screen = leader->GetComponent<LeaderManager>()) screen->StartLeader();
}

void OverManager::Open(std::function<void()> done) { PanelScale::Open(bg.Get(), std::move(done)); }

void OverManager::Close(std::function<void()> done) { PanelScale::Close(bg.Get(), std::move(done)); }
