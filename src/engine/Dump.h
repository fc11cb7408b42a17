#pragma once
// The JSON type of Engine::Dump and Behaviour::Dump, for the code that writes
// or reads dumps; Engine.h itself only declares it.
#include <nlohmann/json.hpp>


namespace engine {
class Engine;
class Object;
// Where an object's rectangle is on the screen: [x, y, width, height] in screen pixels, y down,
// to a tenth of a pixel.
[[nodiscard]] nlohmann::json ScreenRect(const Engine& e, const Object& o);
}  // namespace engine
