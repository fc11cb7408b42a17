#pragma once
#include <string>

namespace engine {
class Engine;
// Draws the scene off screen at width x height pixels and writes a PNG file.
bool RenderToPng(Engine& engine, int width, int height, const std::string& path);
}  // namespace engine
