#include "scenes/HomeScene.h"

#include "engine/Engine.h"
#include "scenes/SceneKit.h"
#include "scenes/SoundPlayer.h"

namespace scenes {

void BuildHomeScene(engine::Engine& e) {
    MakeBackground(e);
    AddSoundPlayer(e);
    MakeLabel(e, "title", nullptr, {60, 820, 600, 160}, "ORNAMO", 110, engine::Color::Rgb(0xffffff));
    engine::Button* play = MakeButton(e, "btnPlay", nullptr, {160, 520, 400, 140}, "icon_play",
                                      engine::Color::Rgb(0x3ddc84), engine::Color::Rgb(0x0b1630), "PLAY");
    play->onClick.push_back([] { engine::Engine::Get().LoadScene("GameScene"); });
}

}  // namespace scenes
