#pragma once
namespace engine {
class Engine;
}
namespace scenes {
// The game screen for watching a replay (watch::Session): the well, the next brick and the
// numbers as in a game, the player's controls and pause button hidden, and a bar with the
// watched player's name, the speed (btnWatchSpeed: 1x, 2x, 4x), pause (btnWatchPause) and
// close (btnWatchClose). A cover says so while the replay is checked, and a note shows the
// final score once the game has been played to its end.
void BuildWatchScene(engine::Engine& e);
}  // namespace scenes
