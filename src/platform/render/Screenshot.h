#pragma once
#include <cstddef>
#include <string>

namespace engine {
class Engine;
// Draws the scene off screen at width x height pixels and writes a PNG file;
// false (and no partial file left) on failure.
bool RenderToPng(Engine& engine, int width, int height, const std::string& path);

// Writes `size` bytes to the file at `path`, checking every write and the
// close; a regular file that could not be written whole is removed.
bool WriteWholeFile(const std::string& path, const void* data, std::size_t size, std::string& error);
}  // namespace engine
