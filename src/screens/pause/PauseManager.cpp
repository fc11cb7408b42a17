/*
 * Runs the pause panel: ShowPause sets the switch icons and opens it, and the game is paused once
 * the opening has ended. The ways out close the panel first and then resume the game or load a
 * scene from the callback. open_ is true only between the end of the opening and the first step of
 * leaving, and Update takes Escape only in that time.
 */
#include "screens/pause/PauseManager.h"

#include "engine/Engine.h"
#include "engine/Image.h"
#include "game/GameManager.h"
#include "kit/PanelScale.h"
#include "screens/rate/RateManager.h"
#include "player/SoundManager.h"
#include "services/data/KestrelAdsManager.h"
#include "services/data/KestrelExecute.h"

namespace {

KestrelGame::SoundManager* Sound() { return KestrelGame::SoundManager::Instance(); }
KestrelGame::KestrelAdsManager* Ads() { return KestrelGame::KestrelAdsManager::Instance(); }
KestrelGame::KestrelExecute* Config() { return KestrelGame::KestrelExecute::Instance(); }

// A switch shows its state on the icon drawn over its card.
void ShowOnButton(const engine::Ref<engine::Button>& button, const engine::SpritePtr& sprite) {
    engine::Button* b = button.Get();
    if (!b) return;
    // The child named "icon" is preferred; without one, or without an image on it, the button's
    // own target graphic takes the sprite.
    engine::Image* image = nullptr;
    if (engine::Object* icon = b->GetObject()->FindChild("icon")) image = icon->GetComponent<engine::Image>();
    if (!image) image = b->targetGraphic.Get();
    if (image) image->sprite = sprite;
}

}  // namespace

void PauseManager::ShowPause() {
    // Read anew on each showing, so the icons follow the current settings rather than those at
    // building time.
    ShowOnButton(btnMusic, Sound()->IsMusicOn() ? s_music_on : s_music_off);
    ShowOnButton(btnSound, Sound()->IsSoundOn() ? s_sound_on : s_sound_off);
    open_ = false;
    // The callback runs after the animation, when the panel may be gone; the Ref then gives null
    // and only the panel's own step is skipped.
    engine::Ref<PauseManager> self(this);
    Open([self] {
        if (PauseManager* p = self.Get()) p->open_ = true;
        if (GameManager* gm = GameManager::Instance()) gm->Pause();
        Ads()->ShowBannerRect();
        if (Config()->adsPause > 0) Ads()->ShowInter();
    });
}

void PauseManager::Update() {
    if (!open_) return;
    engine::Engine& e = engine::Engine::Get();
    if (!e.GetInput().GetKeyDown(engine::Key::Escape)) return;
    // The rate prompt opened from here is on top: the key is not the pause panel's.
    if (const RateManager* rate = e.FindObjectOfType<RateManager>(); rate && rate->GetObject()->ActiveInHierarchy())
        return;
    CoutinueClick();
}

void PauseManager::CoutinueClick() {
    // Cleared before the closing starts, so another Escape during the animation does not continue
    // a second time.
    open_ = false;
    Sound()->PlaySound("click");
    engine::Ref<PauseManager> self(this);
    Close([self] {
        Ads()->ShowPlayBanner();
        if (GameManager* gm = GameManager::Instance()) gm->Resume();
        // Hidden last, when the closing has ended. A later ShowPause starts again from open_
        // false.
        if (PauseManager* p = self.Get()) p->GetObject()->SetActive(false);
    });
}

void PauseManager::NewGame() {
    open_ = false;
    Sound()->PlaySound("click");
    Close([] { engine::Engine::Get().LoadScene("GameScene"); });
}

void PauseManager::HomeClick() {
    open_ = false;
    Sound()->PlaySound("click");
    Close([] {
        // Shown on leaving only if pausing shows none: adsReplay 1 with adsPause 0 gives the ad
        // here, while with adsPause 1 it came at the opening.
        if (Config()->adsReplay > 0 && Config()->adsPause <= 0) Ads()->ShowInter();
        engine::Engine::Get().LoadScene("HomeScene");
    });
}

void PauseManager::SoundClick() {
    if (Sound()->IsSoundOn()) {
        Sound()->SoundOff();
        ShowOnButton(btnSound, s_sound_off);
    } else {
        Sound()->SoundOn();
        ShowOnButton(btnSound, s_sound_on);
    }
}

void PauseManager::MusicClick() {
    if (Sound()->IsMusicOn()) {
        Sound()->StopAllMusic();
        Sound()->MusicOff();
        ShowOnButton(btnMusic, s_music_off);
    } else {
        Sound()->MusicOn();
        ShowOnButton(btnMusic, s_music_on);
        // StopAllMusic ended the track when music was switched off, so switching it on has to
        // start it again.
        Sound()->PlayMusic("m_game_bg");
    }
}

void PauseManager::RateClick() {
    if (Sound()->IsSoundOn()) Sound()->PlaySound("click");
    if (GameManager* gm = GameManager::Instance()) gm->ShowRate();
}

void PauseManager::Open(std::function<void()> done) { PanelScale::Open(bg.Get(), std::move(done)); }

void PauseManager::Close(std::function<void()> done) { PanelScale::Close(bg.Get(), std::move(done)); }
