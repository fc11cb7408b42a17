#pragma once
#include <string_view>

namespace engine {
class Engine;
}

namespace scenes {

// The start-up scene, where the program begins.
inline constexpr const char* FIRST_SCENE = "SplashScene";

// Whether a scene of that name exists (known before any engine runs).
bool Exists(std::string_view name);
// Registers every scene's builder with the engine.
void RegisterAll(engine::Engine& engine);

}  // namespace scenes
