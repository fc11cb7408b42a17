#pragma once
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/Sprite.h"

namespace art {

// Straight (non-premultiplied) RGBA8, row-major, top row first; pixel = r | g<<8 | b<<16 | a<<24
// (byte order R, G, B, A in memory on little-endian machines).
struct Pixmap {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

[[nodiscard]] constexpr uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return uint32_t{r} | uint32_t{g} << 8 | uint32_t{b} << 16 | uint32_t{a} << 24;
}

// Throws std::invalid_argument for a size below 1x1.
inline void RequireSize(int width, int height) {
    if (width < 1 || height < 1) throw std::invalid_argument("art: pixmap size must be at least 1x1");
}

// The same pixels as the engine keeps them.
[[nodiscard]] inline engine::PixelData ToPixels(Pixmap&& p) { return {p.width, p.height, std::move(p.pixels)}; }

}  // namespace art
