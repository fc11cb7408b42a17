#pragma once
namespace engine {
class Engine;
class Object;
}  // namespace engine

namespace scenes {

// The pause panel ("PanelPause"), hidden, with its PauseManager.
engine::Object* BuildPause(engine::Engine& e);

}  // namespace scenes
