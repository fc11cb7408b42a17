#pragma once
namespace engine {
class Engine;
}
namespace scenes {
// The start-up scene: the background and the name for the one frame it is seen.
void BuildSplashScene(engine::Engine& engine);
}  // namespace scenes
