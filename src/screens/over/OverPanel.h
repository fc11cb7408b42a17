#pragma once
namespace engine {
class Engine;
class Object;
}  // namespace engine

namespace scenes {

// The game-over panel ("PanelOver"), hidden, with its OverManager.
engine::Object* BuildOver(engine::Engine& e);

}  // namespace scenes
