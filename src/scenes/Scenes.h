#pragma once
#include <span>
#include <string_view>

#include "engine/Math.h"

namespace engine {
class Engine;
}

namespace scenes {

// The start-up scene, where the program begins.
inline constexpr const char* FIRST_SCENE = "SplashScene";
// The canvas every scene is laid out on (EngineOptions::canvas), in layout units:
// a phone held upright.
inline constexpr engine::Vec2 CANVAS{720.0f, 1280.0f};
// The window's title.
inline constexpr const char* WINDOW_TITLE = "Ornamo";

// One row per scene: the name scripts and LoadScene use, and its builder.
struct SceneEntry {
    std::string_view name;
    void (*build)(engine::Engine&);
};
[[nodiscard]] std::span<const SceneEntry> All();

// Whether a scene of that name exists (known before any engine runs).
bool Exists(std::string_view name);
// Registers every scene's builder with the engine.
void RegisterAll(engine::Engine& engine);

}  // namespace scenes
