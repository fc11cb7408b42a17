/*
 * Declares the pause panel's state and click handlers, with one sprite for each state of the two
 * switches.
 */
#pragma once
#include <functional>

#include "engine/Button.h"
#include "engine/Object.h"
#include "engine/Ref.h"
#include "engine/Sprite.h"
#include "player/KestrelSingleton.h"
#include "screens/PanelScale.h"

// The pause panel: continue, new game, home, rate, and the music and sound switches.
class PauseManager final : public KestrelGame::KestrelSingleton<PauseManager> {
public:
    // Taken from PanelScale, so the panel's time follows the card's when that is changed: 0.25
    // now.
    static constexpr float ANIMATION_TIME = PanelScale::ANIMATION_TIME;

    engine::SpritePtr s_sound_on;
    engine::SpritePtr s_sound_off;
    engine::SpritePtr s_music_on;
    engine::SpritePtr s_music_off;
    engine::Ref<engine::Button> btnMusic;
    engine::Ref<engine::Button> btnSound;
    engine::Ref<engine::Object> bg;

    void ShowPause();

    void CoutinueClick();
    void NewGame();
    void HomeClick();
    void SoundClick();
    void MusicClick();
    void RateClick();

private:
    // Private, so other classes go through ShowPause and the click handlers.
    void Open(std::function<void()> done);
    void Close(std::function<void()> done);
};
