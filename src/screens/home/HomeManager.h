#pragma once
#include "engine/Button.h"
#include "engine/Object.h"
#include "engine/Ref.h"
#include "engine/Sprite.h"

// The home screen: music and advertising at start, the mode panel opened by
// itself, and the screen's own buttons.
class HomeManager final : public engine::Behaviour {
public:
    static constexpr float PANEL_OPEN_TIME = 0.5f;
    static constexpr const char* MORE_GAMES = "market://search?q=pub:Tollwick";

    engine::SpritePtr s_music_on;
    engine::SpritePtr s_music_off;
    engine::Ref<engine::Button> spriteSound;
    engine::Ref<engine::Object> panelMode;
    // The mode panel opens by itself as the screen starts (not when the screen comes back to
    // its own board after a game was watched from there).
    bool openModePanel = true;

    void ShowPanelMode();

    void onRateClick();
    void onMoreClick();
    void onExitClick();
    void onSoundClick();
    void GiftClick();
    void HighscoreClick();
    void FbClick();

protected:
    void Start() override;
    // Escape (a phone's back key) closes what lies on top: the leaderboard, else the mode panel.
    void Update() override;

private:
    void ShowMusic(bool on);
};
