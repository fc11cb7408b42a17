#pragma once
#include <functional>

#include "engine/Button.h"
#include "engine/Object.h"
#include "engine/Ref.h"
#include "engine/Sprite.h"
#include "framework/KestrelSingleton.h"
#include "kit/PanelScale.h"

// The pause panel: continue, new game, home, rate, and the music and sound switches.
class PauseManager final : public KestrelGame::KestrelSingleton<PauseManager> {
public:
    // Made by its scene's builder only: Instance never makes one in its place.
    static constexpr bool BUILT_BY_SCENE = true;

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

protected:
    // Escape (a gamepad's Start, a phone's back key) continues the game, as the continue
    // button does, once the panel is open and nothing lies over it.
    void Update() override;
    void OnDisable() override { open_ = false; }

private:
    // Open and not yet leaving: the panel takes the key.
    bool open_ = false;

    void Open(std::function<void()> done);
    void Close(std::function<void()> done);
};
