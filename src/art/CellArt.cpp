#include "art/CellArt.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "art/DistanceField.h"

namespace art {
namespace {

using namespace sdf;

struct CellLook {
    Color base;
    int mark;  // -1: none
    float bevelLight;
    float bevelDark;
};

// Hues spread so that neighbours on the colour wheel stay at least ~20 degrees apart.
constexpr std::array<Color, 7> CELL_COLORS = {
    FromRgb(255, 122, 24),  // orange
    FromRgb(46, 112, 255),  // blue
    FromRgb(238, 46, 74),   // red
    FromRgb(52, 204, 84),   // green
    FromRgb(158, 72, 240),  // purple
    FromRgb(28, 206, 232),  // cyan
    FromRgb(255, 210, 28),  // yellow
};

// The mark of each brick type, centred on (0, 0) in cell units, so that bricks can be told apart
// without colour: dot, ring, diamond, cross, triangle, bar, square.
float SdMark(int mark, Vec2 q, float px) {
    const float minW = 1.2f / px;
    switch (mark) {
        case 0:
            return SdCircle(q, {}, 0.095f);
        case 1: {
            const float w = std::max(0.035f, minW);
            return std::abs(SdCircle(q, {}, 0.14f - w)) - w;
        }
        case 2: {
            // Taller than wide, so that it is not merely the square turned.
            constexpr float HW = 0.13f, HH = 0.195f;
            return (std::abs(q.x) / HW + std::abs(q.y) / HH - 1) * (HW * HH / std::sqrt(HW * HW + HH * HH));
        }
        case 3:
            return Union(SdBox(q, {}, {0.175f, 0.055f}, 0.015f), SdBox(q, {}, {0.055f, 0.175f}, 0.015f));
        case 4: {
            static constexpr std::array<Vec2, 3> TRI = {Vec2{0, -0.16f}, Vec2{0.175f, 0.14f}, Vec2{-0.175f, 0.14f}};
            return SdPolygon(q - Vec2{0, 0.01f}, TRI) - 0.012f;
        }
        case 5:
            return SdBox(q, {}, {0.185f, 0.06f}, 0.02f);
        case 6:
            return SdBox(q, {}, {0.13f, 0.13f}, 0.02f);
        default:
            return 1e9f;
    }
}

Pixmap PaintCell(int size, const CellLook& look) {
    const float px = static_cast<float>(size);
    const float inv = 1.0f / px;
    // A small gap so that neighbouring cells read as separate tiles, never under a pixel.
    const float margin = std::max(0.03f, 0.7f / px);
    const Vec2 outerHalf{0.5f - margin, 0.5f - margin};
    const float bevel = 0.13f;
    const Vec2 innerHalf = outerHalf - Vec2{bevel, bevel};
    constexpr float OUTER_RADIUS = 0.12f;
    constexpr float INNER_RADIUS = 0.06f;
    const Color top = Lighten(look.base, look.bevelLight);
    const Color left = Lighten(look.base, look.bevelLight * 0.5f);
    const Color right = Darken(look.base, look.bevelDark * 0.6f);
    const Color bottom = Darken(look.base, look.bevelDark);
    const Color rim = Darken(look.base, 0.55f);
    const Color markColor = Darken(look.base, 0.45f);
    const Color markLit = Lighten(look.base, 0.45f);
    const float markShift = std::max(0.022f, 1.0f / px);
    const float markReach = look.mark < 0 ? -1.0f : 0.2f + markShift + 1.5f / px;

    // Face: a gentle top-to-bottom gradient under a soft sheen on its upper half.
    const auto faceAt = [&](float qy) {
        const float t = Clamp01((qy + innerHalf.y) / (2 * innerHalf.y));
        return Lighten(Scale(look.base, Lerp(1.06f, 0.9f, t)), 0.14f * (1 - SmoothStep(0.0f, 0.55f, t)));
    };
    const auto shade = [&](Vec2 q, const Color& face) {
        const float dOuter = SdBox(q, {}, outerHalf, OUTER_RADIUS);
        const float cover = Coverage(dOuter, px);
        if (cover <= 0) return Pack(Color{look.base.r, look.base.g, look.base.b, 0});

        // Bevel faces meet along the diagonals; blend across one pixel there instead of a hard mitre.
        const Vec2 aq = Abs(q);
        const float horizontal = Clamp01(0.5f + (aq.y - aq.x) * px);
        Color c = Mix(q.x < 0 ? left : right, q.y < 0 ? top : bottom, horizontal);
        c = Mix(c, face, Coverage(SdBox(q, {}, innerHalf, INNER_RADIUS), px));

        if (aq.x < markReach && aq.y < markReach) {
            // Engraved: a lit lip on the lower-right, where light from the upper-left falls inside.
            const float lit = Coverage(SdMark(look.mark, q - Vec2{markShift, markShift}, px), px);
            c = Mix(c, markLit, lit * 0.7f);
            c = Mix(c, markColor, Coverage(SdMark(look.mark, q, px), px));
        }

        // A dark rim keeps the outline crisp against the grid and against other bricks.
        c = Mix(c, rim, Clamp01(1.0f - (-dOuter * px - 0.25f)) * 0.6f);
        c.a = cover;
        return Pack(c);
    };

    Pixmap pm = Blank(size, size);
    uint32_t* out = pm.pixels.data();
    for (int y = 0; y < size; ++y) {
        const float qy = (static_cast<float>(y) + 0.5f) * inv - 0.5f;
        const Color face = faceAt(qy);
        const uint32_t plainFace = Pack(face);
        // Most of a cell is plain face, which depends on the row alone.
        const float plainHalf = DeepHalfWidth(qy, innerHalf, INNER_RADIUS, inv);
        const bool markRow = std::abs(qy) < markReach;
        for (int x = 0; x < size; ++x) {
            const Vec2 q{(static_cast<float>(x) + 0.5f) * inv - 0.5f, qy};
            const float ax = std::abs(q.x);
            *out++ = ax < plainHalf && !(markRow && ax < markReach) ? plainFace : shade(q, face);
        }
    }
    return pm;
}

}  // namespace

Pixmap PaintCell(int size, int type) {
    return PaintCell(size, CellLook{CELL_COLORS[static_cast<size_t>(type)], type, 0.5f, 0.42f});
}

Pixmap PaintCellFlash(int size) { return PaintCell(size, CellLook{FromRgb(242, 244, 250), -1, 0.8f, 0.18f}); }

}  // namespace art
