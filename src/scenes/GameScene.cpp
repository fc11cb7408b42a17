#include "scenes/GameScene.h"

#include "engine/Engine.h"
#include "game/GameManager.h"
#include "game/GameScreen.h"
#include "kit/MobileScaler.h"
#include "kit/SceneKit.h"
#include "leaderboard/ui/LeaderboardScreen.h"
#include "player/SoundPlayer.h"
#include "scenes/PanelsDump.h"
#include "screens/over/OverManager.h"
#include "screens/over/OverPanel.h"
#include "screens/pause/PauseManager.h"
#include "screens/pause/PausePanel.h"
#include "screens/rate/RateManager.h"
#include "screens/rate/RatePanel.h"
#include "services/data/KestrelAdsManager.h"
#include "services/data/KestrelExecute.h"
#include "services/ui/Services.h"

namespace scenes {

void BuildGameScene(engine::Engine& e) {
    AddServices(e);
    engine::Object* canvas = e.CreateObject("Canvas");
    canvas->AddComponent<MobileScaler>();
    MakeBackground(e);
    AddSoundPlayer(e);

    GameManager* gm = BuildGameScreen(e);

    // The panels over the game, each a hidden root carrying its manager.
    gm->panelPause = BuildPause(e);
    gm->panelOver = BuildOver(e);
    // Over the game-over panel that opens it.
    gm->panelOver->GetComponent<OverManager>()->leaderObj = BuildLeaderboard(e).root;
    // Last, so that it is drawn over the panel it was opened from.
    gm->panelRate = BuildRate(e);
    // Reports the panels in a dump; it stays active while they are hidden.
    e.CreateObject("PanelsState")->AddComponent<PanelsDump>();

    gm->started.Connect([] { KestrelGame::KestrelAdsManager::Instance()->ShowPlayBanner(); });
    gm->paused.Connect([] {
        if (auto* panel = PauseManager::Instance()) panel->ShowPause();
    });
    gm->ratePrompt.Connect([] {
        if (auto* panel = RateManager::Instance()) panel->ShowRate();
    });
    gm->overShown.Connect([](int score) {
        if (auto* over = OverManager::Instance()) over->ShowOver(score);
    });
    gm->ended.Connect([] {
        if (KestrelGame::KestrelExecute::Instance()->adsOver >= 1) KestrelGame::KestrelAdsManager::Instance()->ShowInter();
    });
}

}  // namespace scenes
