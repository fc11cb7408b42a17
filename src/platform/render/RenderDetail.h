#pragma once
#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/Math.h"
#include "engine/Painter.h"
#include "platform/render/Renderer.h"

// What the parts of the Renderer share: rectangles of pixels, the sizes a draw
// is made at, and the colour under everything.
namespace platform::render {

// Draws reaching further out than this are taken to end there.
inline constexpr float MAX_COORDINATE = 1 << 20;
// The colour under everything.
inline constexpr SDL_Color BACKDROP{6, 8, 18, 255};

inline long long PixelArea(const PixelRect& r) { return static_cast<long long>(r.w) * r.h; }
inline bool Empty(const PixelRect& r) { return r.w <= 0 || r.h <= 0; }
inline PixelRect Intersection(const PixelRect& a, const PixelRect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}
inline bool Contains(const PixelRect& outer, const PixelRect& inner) {
    return !Empty(outer) && outer.x <= inner.x && outer.y <= inner.y && outer.x + outer.w >= inner.x + inner.w &&
           outer.y + outer.h >= inner.y + inner.h;
}
inline PixelRect Union(const PixelRect& a, const PixelRect& b) {
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

inline int PixelHeight(engine::Vec2 size, const engine::Affine& m) {
    const float pixelHeight = size.y * std::sqrt(std::abs(m.a * m.d - m.b * m.c));
    return std::clamp(static_cast<int>(std::lround(pixelHeight)), 1, 4096);
}

inline int FontPixels(float fontSize, const engine::Affine& m) {
    const float screenScale = std::sqrt(std::abs(m.a * m.d - m.b * m.c));
    return std::clamp(static_cast<int>(std::lround(fontSize * screenScale)), 4, 400);
}

inline SDL_Color ToSdl(engine::Color c) {
    auto ch = [](float v) { return static_cast<Uint8>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

}  // namespace platform::render
