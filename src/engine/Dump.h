#pragma once
// The JSON type of Engine::Dump and Behaviour::Dump, for the code that writes
// or reads dumps; Engine.h itself only declares it.
#include <nlohmann/json.hpp>

namespace engine {
class Engine;
// What the engine itself puts in a dump: scene, frame, time, music, effects;
// then every active, enabled behaviour adds its own keys.
[[nodiscard]] nlohmann::json DumpState(Engine& engine);
}  // namespace engine
