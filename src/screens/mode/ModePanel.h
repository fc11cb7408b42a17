#pragma once

namespace engine {
class Engine;
class Object;
}  // namespace engine

namespace scenes {

// The mode panel over the home screen ("PanelMode", with its PanelMode): the top
// player, play, the scores and home, the promoted games and the leaderboard over
// them. Hidden, woken by its first opening.
engine::Object* BuildModePanel(engine::Engine& e);

}  // namespace scenes
