/*
 * Runs the home screen: Start sets up advertising and music, Update answers Escape, and the click
 * handlers serve the buttons. SoundManager holds the music state and the icon only mirrors it, so
 * each change there goes with a ShowMusic call. The panel and the button are looked up through
 * their Refs at each use, and a null one ends the work quietly.
 */
#include "screens/home/HomeManager.h"

#include "engine/Engine.h"
#include "engine/Image.h"
#include "leaderboard/ui/LeaderManager.h"
#include "screens/mode/PanelMode.h"
#include "kit/PanelScale.h"
#include "player/SoundManager.h"
#include "services/data/KestrelAdsManager.h"
#include "services/data/KestrelConfigs.h"
#include "services/ui/ShopManager.h"

namespace {

KestrelGame::SoundManager* Sound() { return KestrelGame::SoundManager::Instance(); }

void Click() {
    if (Sound()->IsSoundOn()) Sound()->PlaySound("click");
}

}  // namespace

void HomeManager::Start() {
    KestrelGame::KestrelAdsManager::Instance()->setup();
    if (Sound()->IsMusicOn()) {
        ShowMusic(true);
        Sound()->PlayMusic("background", true);
    } else {
        ShowMusic(false);
    }
    if (openModePanel) ShowPanelMode();
}

void HomeManager::Update() {
    engine::Engine& e = engine::Engine::Get();
    if (!e.GetInput().GetKeyDown(engine::Key::Escape)) return;
    // The shop closes itself; the home screen itself never quits on a stray back press.
    if (const auto* shop = KestrelGame::ShopManager::Instance(); shop && shop->IsOpen()) return;
    // One press closes one layer: with a board found, the mode panel under it waits for the next
    // press.
    if (LeaderManager* board = e.FindObjectOfType<LeaderManager>()) {
        board->CloseLeaderBoard();
        return;
    }
    engine::Object* panel = panelMode.Get();
    // The panel object exists while hidden too, so finding it does not mean that it is open.
    if (!panel || !panel->ActiveInHierarchy()) return;
    if (PanelMode* mode = panel->GetComponent<PanelMode>()) mode->HomeClick();
}

void HomeManager::ShowPanelMode() {
    engine::Object* panel = panelMode.Get();
    if (!panel) return;
    // The panel's card grows; its shade lies over the whole screen from the first frame.
    PanelMode* mode = panel->GetComponent<PanelMode>();
    engine::Object* card = mode ? mode->modePanel.Get() : nullptr;
    if (!card) card = panel;
    // Zeroed before the panel is activated, so the card is not drawn at full size first.
    card->scale = {0.0f, 0.0f};
    panel->SetActive(true);
    // The callback holds a Ref, not the raw pointer, and asks it again when the animation ends, as
    // the panel may be gone or hidden by then.
    PanelScale::Open(
        card,
        [ref = panelMode] {
            engine::Object* p = ref.Get();
            // Closed again while it opened: nothing to fill.
            if (!p || !p->ActiveInHierarchy()) return;
            KestrelGame::KestrelAdsManager::Instance()->ShowBannerRect();
            if (PanelMode* m = p->GetComponent<PanelMode>()) m->LoadData();
        },
        PANEL_OPEN_TIME);
}

void HomeManager::onRateClick() {
    Click();
    engine::Engine::Get().OpenAddress(KestrelGame::KestrelConfigs::StoreAddress());
}

void HomeManager::onMoreClick() {
    Click();
    engine::Engine::Get().OpenAddress(MORE_GAMES);
}

void HomeManager::onExitClick() {
    Click();
    engine::Engine::Get().Quit();
}

void HomeManager::onSoundClick() {
    // The click obeys the sound setting, not the music this button switches.
    Click();
    if (Sound()->IsMusicOn()) {
        Sound()->StopAllMusic();
        ShowMusic(false);
        Sound()->MusicOff();
    } else {
        Sound()->MusicOn();
        Sound()->PlayMusic("background");
        ShowMusic(true);
    }
}

void HomeManager::GiftClick() { Click(); }
void HomeManager::HighscoreClick() { Click(); }
void HomeManager::FbClick() { Click(); }

// The switch shows its state on the icon drawn over its card.
void HomeManager::ShowMusic(bool on) {
    engine::Button* b = spriteSound.Get();
    if (!b) return;
    // Without an "icon" child that has an Image, the button's own graphic takes the sprite.
    engine::Image* image = nullptr;
    if (engine::Object* icon = b->GetObject()->FindChild("icon")) image = icon->GetComponent<engine::Image>();
    if (!image) image = b->targetGraphic.Get();
    if (image) image->sprite = on ? s_music_on : s_music_off;
}
