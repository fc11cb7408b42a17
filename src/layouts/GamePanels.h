#pragma once

namespace engine {
class Engine;
class Object;
}  // namespace engine

namespace scenes {

// The game screen's overlay panels, each a hidden root object carrying its manager.
struct GamePanels {
    engine::Object* pause;
    engine::Object* over;
    engine::Object* rate;
};

// Builds the pause, game-over and rate panels above everything built so far (the rate
// prompt on top), and the always-active object that reports them in a dump.
GamePanels BuildGamePanels(engine::Engine& e);

}  // namespace scenes
