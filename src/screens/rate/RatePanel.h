#pragma once
namespace engine {
class Engine;
class Object;
}  // namespace engine

namespace scenes {

// The rate prompt ("PanelRate"), hidden, with its RateManager and five stars.
engine::Object* BuildRate(engine::Engine& e);

}  // namespace scenes
