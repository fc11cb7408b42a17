#pragma once
namespace engine {
class Engine;
}
class GameManager;
namespace scenes {
// The game screen itself: the well with its bricks, shadow and rewards, the next
// brick and the numbers beside it, the top bar and the controls, all driven by
// the GameManager it returns. The panels are the scene's to add and wire.
GameManager* BuildGameScreen(engine::Engine& engine);
}
