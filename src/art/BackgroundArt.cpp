#include "art/BackgroundArt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "art/DistanceField.h"

namespace art {
namespace {

using namespace sdf;

constexpr int BG_ASPECT_W = 9;
constexpr int BG_ASPECT_H = 16;

}  // namespace

Pixmap PaintBackground(int size) {
    const int width = std::max(1, size * BG_ASPECT_W / BG_ASPECT_H);
    const float px = static_cast<float>(size);
    const float inv = 1.0f / px;
    const float aspect = static_cast<float>(width) * inv;
    const Color top = FromRgb(24, 32, 72);
    const Color bottom = FromRgb(6, 7, 18);
    const Color glowColor = FromRgb(70, 90, 170);
    // Ordered dither: a dark gradient this long shows bands in 8 bits without it.
    static constexpr std::array<float, 16> BAYER = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
    const float cellSize = 1.0f / 22.0f;
    const float dotRadius = std::max(0.0035f, 0.6f / px);
    const float dotReach = (dotRadius + 0.5f * inv) / cellSize;

    // The soft light from above the well is a Gaussian, so it splits into a column and a row factor.
    std::vector<float> glowColumn(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        const float gx = ((static_cast<float>(x) + 0.5f) * inv - aspect * 0.5f) / aspect;
        glowColumn[static_cast<size_t>(x)] = std::exp(-gx * gx * 5.0f);
    }

    Pixmap pm = Blank(width, size);
    uint32_t* out = pm.pixels.data();
    for (int y = 0; y < size; ++y) {
        const float py = (static_cast<float>(y) + 0.5f) * inv;
        const Color row = Mix(top, bottom, SmoothStep(0.0f, 1.0f, py));
        const float glowRow = 0.22f * std::exp(-(py + 0.1f) * (py + 0.1f) * 5.0f);
        const float dotStrength = 0.05f * (1 - py * 0.7f);
        for (int x = 0; x < width; ++x) {
            const float px0 = (static_cast<float>(x) + 0.5f) * inv;
            Color c = Mix(row, glowColor, glowRow * glowColumn[static_cast<size_t>(x)]);
            // Faint diamond lattice of dots, fading out towards the bottom. The offset keeps u
            // positive so that truncation rounds.
            const Vec2 u{(px0 + py) * 0.7071f / cellSize, (py - px0 + 4) * 0.7071f / cellSize};
            const Vec2 f{u.x - static_cast<float>(static_cast<int>(u.x + 0.5f)),
                         u.y - static_cast<float>(static_cast<int>(u.y + 0.5f))};
            if (Dot(f, f) < dotReach * dotReach) {
                c = Lighten(c, Coverage(Length(f) * cellSize - dotRadius, px) * dotStrength);
            }
            const float n = ((BAYER[static_cast<size_t>((y & 3) * 4 + (x & 3))] + 0.5f) / 16.0f - 0.5f) / 255.0f;
            *out++ = Pack({c.r + n, c.g + n, c.b + n, 1});
        }
    }
    return pm;
}

}  // namespace art
