#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "engine/Sprite.h"

namespace engine {
class Engine;
}  // namespace engine

namespace platform {
// Draws the scene off screen at width x height pixels and writes a PNG file;
// false (and no partial file left) on failure.
bool RenderToPng(engine::Engine& engine, int width, int height, const std::string& path);

// The pixels (RGBA, top row first) as the bytes of a PNG file, written by SDL_image;
// false, and `out` empty, for pixels that do not make a picture or a failed encoding.
[[nodiscard]] bool EncodePng(const engine::PixelData& pixels, std::vector<unsigned char>& out);

// Writes `size` bytes to the file at `path`, checking every write and the
// close; a regular file that could not be written whole is removed.
bool WriteWholeFile(const std::string& path, const void* data, std::size_t size, std::string& error);
}  // namespace platform
