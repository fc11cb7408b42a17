#include "art/AppIcon.h"

#include <cmath>

#include <string>

#include "art/SpriteArt.h"

namespace art {
namespace {

// Straight-alpha "over": src drawn on dst.
uint32_t Over(uint32_t dst, uint32_t src) {
    const uint32_t sa = src >> 24;
    if (sa == 255) return src;
    if (sa == 0) return dst;
    const uint32_t da = dst >> 24;
    const uint32_t outA = sa + da * (255 - sa) / 255;
    if (outA == 0) return 0;
    uint32_t out = outA << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t s = (src >> shift) & 0xff, d = (dst >> shift) & 0xff;
        const uint32_t c = (s * sa + d * da * (255 - sa) / 255) / outA;
        out |= (c > 255 ? 255 : c) << shift;
    }
    return out;
}

void Draw(Pixmap& canvas, const Pixmap& sprite, int x0, int y0) {
    for (int y = 0; y < sprite.height; ++y)
        for (int x = 0; x < sprite.width; ++x) {
            const int cx = x0 + x, cy = y0 + y;
            if (cx < 0 || cy < 0 || cx >= canvas.width || cy >= canvas.height) continue;
            uint32_t& d = canvas.pixels[static_cast<size_t>(cy) * canvas.width + cx];
            d = Over(d, sprite.pixels[static_cast<size_t>(y) * sprite.width + x]);
        }
}

}  // namespace

Pixmap MakeAppIcon(int size, bool maskable) {
    if (size < 16) throw std::invalid_argument("art: the icon is at least 16 pixels wide");
    Pixmap icon{size, size, std::vector<uint32_t>(static_cast<size_t>(size) * size, 0)};
    // The background is 9:16; drawn at least as wide as the icon (its width is rounded down
    // from the height), its middle shows.
    const Pixmap bg = MakeSprite("bg_gradient", (size * 16 + 8) / 9);
    Draw(icon, bg, (size - bg.width) / 2, (size - bg.height) / 2);
    // A brick about to land beside a part-filled row, on a grid of 4 x 4 cells.
    // Plain: the grid fills three quarters of the side. Maskable: its corners on a circle of
    // 38 % of the side, inside the safe circle of 40 % with the cells' rounding to spare.
    const int cell = maskable ? static_cast<int>(size * 0.38 * 2 / std::sqrt(2.0) / 4) : size * 3 / 16;
    const int left = (size - 4 * cell) / 2, top = (size - 4 * cell) / 2;
    struct Cell {
        int column, row, type;
    };
    constexpr Cell CELLS[] = {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {1, 1, 4}, {3, 2, 5}, {0, 3, 0},
                              {2, 3, 6}, {3, 3, 5}, {3, 1, 5}, {1, 3, 1}};
    for (const Cell& c : CELLS)
        Draw(icon, MakeSprite("cell" + std::to_string(c.type), cell), left + c.column * cell, top + c.row * cell);
    return icon;
}

}  // namespace art
