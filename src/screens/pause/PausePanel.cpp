/*
 * Builds the pause panel: a root carrying PauseManager and a card with three wide buttons above a
 * row of three icon buttons. The manager receives the card it animates, the four switch sprites
 * and the two buttons whose icons it changes; each button calls one of its methods.
 */
#include "screens/pause/PausePanel.h"

#include <string>

#include "engine/Engine.h"
#include "engine/Resources.h"
#include "kit/PanelCard.h"
#include "screens/pause/PauseManager.h"

namespace scenes {

namespace {
using palette::GOLD;
using palette::ON_PRIMARY;
using palette::ON_SECONDARY;
using palette::PRIMARY;
using palette::SECONDARY;
using palette::TITLE;
}  // namespace

engine::Object* BuildPause(engine::Engine& e) {
    engine::Object* bg = nullptr;
    // The card comes back through the last argument, so it is null until this call and is used as
    // parent only after it.
    engine::Object* root = MakePanel(e, "PanelPause", "card_panel", CARD_H, &bg);
    auto* pause = root->AddComponent<PauseManager>();
    pause->bg = bg;
    // Both states of each switch are fetched here, so a press only has to swap the sprite.
    pause->s_sound_on = engine::Resources::GetSprite("icon_sound_on");
    pause->s_sound_off = engine::Resources::GetSprite("icon_sound_off");
    pause->s_music_on = engine::Resources::GetSprite("icon_music_on");
    pause->s_music_off = engine::Resources::GetSprite("icon_music_off");

    MakeLabel(e, "title", bg, {0, 630, CARD_W, 90}, "PAUSED", 64, TITLE);

    // The main choice is taller than the two below it: it spans 462 to 586, then NEW GAME 334 to
    // 434 and HOME 210 to 310, leaving gaps of 28 and 24.
    engine::Button* resume = MakeButton(e, bg,
                                        {.name = "btnContinue",
                                         .at = {WIDE_BUTTON_X, 462, WIDE_BUTTON_W, 124},
                                         .icon = "icon_play",
                                         .background = PRIMARY,
                                         .foreground = ON_PRIMARY,
                                         .caption = "CONTINUE"});
    resume->OnClick(pause, &PauseManager::CoutinueClick);
    engine::Button* newGame = MakeButton(e, "btnNewGame", bg, {WIDE_BUTTON_X, 334, WIDE_BUTTON_W, 100}, "icon_replay",
                                         SECONDARY, ON_SECONDARY, "NEW GAME");
    newGame->OnClick(pause, &PauseManager::NewGame);
    engine::Button* home = MakeButton(e, "btnHome", bg, {WIDE_BUTTON_X, 210, WIDE_BUTTON_W, 100}, "icon_home",
                                      SECONDARY, ON_SECONDARY, "HOME");
    home->OnClick(pause, &PauseManager::HomeClick);

    // The "on" icon is only a start value; ShowPause replaces it with the one for the current
    // setting.
    engine::Button* sound = IconButton(e, "btnSound", bg, 0, "icon_sound_on");
    sound->OnClick(pause, &PauseManager::SoundClick);
    // Kept because the icon changes later, as with the music button; the rate button's icon is
    // fixed, so no reference to it is stored.
    pause->btnSound = sound;
    engine::Button* music = IconButton(e, "btnMusic", bg, 1, "icon_music_on");
    music->OnClick(pause, &PauseManager::MusicClick);
    pause->btnMusic = music;
    engine::Button* rate = IconButton(e, "btnRate", bg, 2, "icon_star", GOLD);
    rate->OnClick(pause, &PauseManager::RateClick);
    return root;
}

}  // namespace scenes
