#include "art/SpriteArt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <string>

#include "art/DistanceField.h"

namespace art {
namespace {

using namespace sdf;

// Thinnest stroke an icon may have, in pixels: below it small icons break up into grey dust.
constexpr float MIN_STROKE_PX = 1.5f;
constexpr int BG_ASPECT_W = 9;
constexpr int BG_ASPECT_H = 16;

// ---- cells ---------------------------------------------------------------------------------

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

Pixmap PaintCellType(int size, int type) {
    return PaintCell(size, {CELL_COLORS[static_cast<size_t>(type)], type, 0.5f, 0.42f});
}

// ---- simple tintable sprites ---------------------------------------------------------------

Pixmap PaintFlash(int size) { return PaintCell(size, {FromRgb(242, 244, 250), -1, 0.8f, 0.18f}); }

Pixmap PaintParticle(int size) {
    const float px = static_cast<float>(size);
    return Paint(size, size, px, [&](Vec2 p, int, int) {
        const float r = Length(p - Vec2{0.5f, 0.5f});
        const float glow = 1 - SmoothStep(0.04f, 0.5f, r);
        const float core = Coverage(r - 0.11f, px);
        return Rgba(255, 255, 255, ToByte(std::max(glow * glow, core)));
    });
}

Pixmap PaintWhite(int size) {
    Pixmap pm = Blank(size, size);
    std::fill(pm.pixels.begin(), pm.pixels.end(), Rgba(255, 255, 255, 255));
    return pm;
}

Pixmap PaintButton(int size) {
    const float px = static_cast<float>(size);
    const float margin = std::max(0.02f, 0.5f / px);
    const float half = 0.5f - margin;
    const float lip = std::max(0.07f, 2.0f / px);
    const Color face{1, 1, 1, 1};
    const Color lipColor{0.72f, 0.74f, 0.8f, 1};
    return Paint(size, size, px, [&](Vec2 p, int, int) {
        const Vec2 q = p - Vec2{0.5f, 0.5f};
        const float dOuter = SdBox(q, {}, {half, half}, 0.28f);
        const float cover = Coverage(dOuter, px);
        if (cover <= 0) return Rgba(255, 255, 255, 0);
        // The face sits on a darker lip along the bottom, so the button reads as pressable.
        const float dFace = SdBox(q, {0, -lip / 2}, {half, half - lip / 2}, 0.28f);
        const float t = Clamp01((q.y + half) / (2 * half - lip));
        Color c = Mix(lipColor, Scale(face, Lerp(1.0f, 0.9f, t)), Coverage(dFace, px));
        c.a = cover;
        return Pack(c);
    });
}

Pixmap PaintPanelSprite(int size) {
    return MakePanel(size, size, static_cast<int>(std::lround(size * 0.14f)), Rgba(255, 255, 255), Rgba(196, 202, 218));
}

// ---- icons (signed distances in a unit square, y down) -------------------------------------

struct Pen {
    float px;
    [[nodiscard]] float Half(float halfWidth) const { return std::max(halfWidth, MIN_STROKE_PX * 0.5f / px); }
};

float IconPause(Vec2 p, const Pen&) {
    return Union(SdBox(p, {0.355f, 0.5f}, {0.085f, 0.27f}, 0.035f), SdBox(p, {0.645f, 0.5f}, {0.085f, 0.27f}, 0.035f));
}

float IconPlay(Vec2 p, const Pen&) {
    static constexpr std::array<Vec2, 3> TRI = {Vec2{0.37f, 0.26f}, Vec2{0.37f, 0.74f}, Vec2{0.77f, 0.5f}};
    return SdPolygon(p, TRI) - 0.045f;
}

float IconHome(Vec2 p, const Pen&) {
    static constexpr std::array<Vec2, 3> ROOF = {Vec2{0.5f, 0.17f}, Vec2{0.86f, 0.47f}, Vec2{0.14f, 0.47f}};
    float d = SdPolygon(p, ROOF) - 0.03f;
    d = Union(d, SdBox(p, {0.5f, 0.63f}, {0.25f, 0.2f}, 0.035f));
    d = Union(d, SdBox(p, {0.7f, 0.27f}, {0.045f, 0.1f}, 0.01f));
    return Subtract(d, SdBox(p, {0.5f, 0.76f}, {0.075f, 0.13f}, 0.03f));
}

float Speaker(Vec2 p) {
    static constexpr std::array<Vec2, 4> CONE = {Vec2{0.27f, 0.41f}, Vec2{0.46f, 0.24f}, Vec2{0.46f, 0.76f},
                                                 Vec2{0.27f, 0.59f}};
    return Union(SdBox(p, {0.21f, 0.5f}, {0.08f, 0.1f}, 0.025f), SdPolygon(p, CONE) - 0.02f);
}

float IconSoundOn(Vec2 p, const Pen& pen) {
    const float w = pen.Half(0.036f);
    float d = Speaker(p);
    static const Arc NEAR_WAVE({0.45f, 0.5f}, 0.16f, -50 * DEG, 100 * DEG);
    static const Arc FAR_WAVE({0.45f, 0.5f}, 0.3f, -52 * DEG, 104 * DEG);
    return Union(d, Union(SdArc(p, NEAR_WAVE, w), SdArc(p, FAR_WAVE, w)));
}

float IconSoundOff(Vec2 p, const Pen& pen) {
    const float w = pen.Half(0.04f);
    const float cross =
        Union(SdSegment(p, {0.6f, 0.37f}, {0.86f, 0.63f}, w), SdSegment(p, {0.86f, 0.37f}, {0.6f, 0.63f}, w));
    return Union(Speaker(p), cross);
}

float Note(Vec2 p, const Pen& pen) {
    static constexpr std::array<Vec2, 4> BEAM = {Vec2{0.355f, 0.2f}, Vec2{0.795f, 0.11f}, Vec2{0.795f, 0.23f},
                                                 Vec2{0.355f, 0.32f}};
    const float w = pen.Half(0.032f);
    static const Vec2 TILT{std::cos(-20 * DEG), std::sin(-20 * DEG)};
    float d = SdEllipse(p, {0.3f, 0.72f}, {0.105f, 0.08f}, TILT);
    d = Union(d, SdEllipse(p, {0.71f, 0.63f}, {0.105f, 0.08f}, TILT));
    d = Union(d, SdSegment(p, {0.375f, 0.7f}, {0.375f, 0.25f}, w));
    d = Union(d, SdSegment(p, {0.785f, 0.61f}, {0.785f, 0.16f}, w));
    return Union(d, SdPolygon(p, BEAM) - 0.01f);
}

float IconMusicOn(Vec2 p, const Pen& pen) { return Note(p, pen); }

float IconMusicOff(Vec2 p, const Pen& pen) {
    const float w = pen.Half(0.04f);
    const float slash = SdSegment(p, {0.15f, 0.15f}, {0.85f, 0.85f}, w);
    // A clear gap each side of the slash, or it merges into the note at small sizes.
    const float gap = std::max(0.035f, 1.2f / pen.px);
    return Union(Subtract(Note(p, pen), slash - gap), slash);
}

float StarShape(Vec2 p) {
    static const std::array<Vec2, 10> STAR = StarVertices<5>({0.5f, 0.535f}, 0.4f, 0.18f);
    return SdPolygon(p, STAR);
}

float IconStar(Vec2 p, const Pen&) { return StarShape(p) - 0.025f; }

float IconStarOutline(Vec2 p, const Pen& pen) { return std::abs(StarShape(p) + 0.015f) - pen.Half(0.035f); }

float IconLeft(Vec2 p, const Pen& pen) {
    const float w = pen.Half(0.055f);
    return Union(SdSegment(p, {0.77f, 0.5f}, {0.25f, 0.5f}, w),
                 SdPolyline(p, {{0.47f, 0.28f}, {0.25f, 0.5f}, {0.47f, 0.72f}}, w));
}

float IconRight(Vec2 p, const Pen& pen) { return IconLeft(MirrorX(p), pen); }

float IconDown(Vec2 p, const Pen& pen) { return IconRight({p.y, p.x}, pen); }

// Clockwise circular arrow; the counter-clockwise one is its mirror image.
struct CircularArrow {
    Arc arc;
    std::array<Vec2, 3> head;

    CircularArrow(Vec2 c, float radius, float from, float sweep) : arc(c, radius, from, sweep), head{} {
        const Vec2 n{std::cos(from + sweep), std::sin(from + sweep)};
        const Vec2 t{-n.y, n.x};
        const Vec2 e = c + n * radius;
        // Tip turned a little inwards so that the head follows the curve rather than its tangent.
        head = {e + (t * 0.94f - n * 0.34f) * 0.16f, e + n * 0.135f - t * 0.02f, e - n * 0.135f - t * 0.02f};
    }
};

float IconRotate(Vec2 p, const Pen& pen) {
    static const CircularArrow ARROW({0.5f, 0.53f}, 0.27f, -10 * DEG, 285 * DEG);
    return Union(SdArc(p, ARROW.arc, pen.Half(0.055f)), SdPolygon(p, ARROW.head) - 0.012f);
}

float IconReplay(Vec2 p, const Pen& pen) { return IconRotate(MirrorX(p), pen); }

float IconDrop(Vec2 p, const Pen& pen) {
    const float w = pen.Half(0.05f);
    float d = SdPolyline(p, {{0.29f, 0.19f}, {0.5f, 0.37f}, {0.71f, 0.19f}}, w);
    d = Union(d, SdPolyline(p, {{0.29f, 0.41f}, {0.5f, 0.59f}, {0.71f, 0.41f}}, w));
    return Union(d, SdBox(p, {0.5f, 0.77f}, {0.25f, std::max(0.05f, w)}, 0.03f));
}

float IconTrophy(Vec2 p, const Pen& pen) {
    const float w = pen.Half(0.035f);
    float d = std::max(SdCircle(p, {0.5f, 0.2f}, 0.26f), 0.16f - p.y);
    d = Union(d, std::abs(SdCircle(p, {0.265f, 0.3f}, 0.095f)) - w);
    d = Union(d, std::abs(SdCircle(p, {0.735f, 0.3f}, 0.095f)) - w);
    d = Union(d, SdBox(p, {0.5f, 0.55f}, {0.05f, 0.1f}, 0.0f));
    d = Union(d, SdBox(p, {0.5f, 0.685f}, {0.12f, 0.04f}, 0.015f));
    return Union(d, SdBox(p, {0.5f, 0.785f}, {0.21f, 0.055f}, 0.025f));
}

float IconClose(Vec2 p, const Pen& pen) {
    const float w = pen.Half(0.06f);
    return Union(SdSegment(p, {0.29f, 0.29f}, {0.71f, 0.71f}, w), SdSegment(p, {0.71f, 0.29f}, {0.29f, 0.71f}, w));
}

float IconSend(Vec2 p, const Pen& pen) {
    static constexpr std::array<Vec2, 4> PLANE = {Vec2{0.13f, 0.45f}, Vec2{0.86f, 0.15f}, Vec2{0.58f, 0.86f},
                                                  Vec2{0.45f, 0.56f}};
    const float fold = SdSegment(p, {0.45f, 0.56f}, {0.86f, 0.15f}, std::max(0.018f, 0.6f / pen.px));
    return Subtract(SdPolygon(p, PLANE) - 0.02f, fold);
}

// A head over shoulders: the picture a player without a profile picture gets.
float IconUser(Vec2 p, const Pen&) {
    const float head = SdCircle(p, {0.5f, 0.35f}, 0.17f);
    const float shoulders = std::max(SdCircle(p, {0.5f, 1.0f}, 0.38f), p.y - 0.86f);
    return Union(head, Subtract(shoulders, SdCircle(p, {0.5f, 0.35f}, 0.22f)));
}

// A ring with a quarter left open, for a spinning loading indicator.
float IconSpinner(Vec2 p, const Pen& pen) {
    const float ring = std::abs(SdCircle(p, {0.5f, 0.5f}, 0.34f)) - pen.Half(0.07f);
    return Subtract(ring, std::max(0.5f - p.x, p.y - 0.5f));
}

template <float (*ICON)(Vec2, const Pen&)>
Pixmap PaintIcon(int size) {
    const Pen pen{static_cast<float>(size)};
    return PaintMask(size, [&](Vec2 p) { return ICON(p, pen); });
}

// ---- background ----------------------------------------------------------------------------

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

// ---- table ---------------------------------------------------------------------------------

using Painter = Pixmap (*)(int);

struct Entry {
    std::string_view name;
    Painter paint;
};

template <int TYPE>
Pixmap PaintCellN(int size) {
    return PaintCellType(size, TYPE);
}

constexpr Entry SPRITES[] = {
    {"cell0", PaintCellN<0>},
    {"cell1", PaintCellN<1>},
    {"cell2", PaintCellN<2>},
    {"cell3", PaintCellN<3>},
    {"cell4", PaintCellN<4>},
    {"cell5", PaintCellN<5>},
    {"cell6", PaintCellN<6>},
    {"cell_flash", PaintFlash},
    {"particle", PaintParticle},
    {"white", PaintWhite},
    {"panel", PaintPanelSprite},
    {"button", PaintButton},
    {"icon_pause", PaintIcon<IconPause>},
    {"icon_play", PaintIcon<IconPlay>},
    {"icon_home", PaintIcon<IconHome>},
    {"icon_sound_on", PaintIcon<IconSoundOn>},
    {"icon_sound_off", PaintIcon<IconSoundOff>},
    {"icon_music_on", PaintIcon<IconMusicOn>},
    {"icon_music_off", PaintIcon<IconMusicOff>},
    {"icon_star", PaintIcon<IconStar>},
    {"icon_star_outline", PaintIcon<IconStarOutline>},
    {"icon_left", PaintIcon<IconLeft>},
    {"icon_right", PaintIcon<IconRight>},
    {"icon_down", PaintIcon<IconDown>},
    {"icon_rotate", PaintIcon<IconRotate>},
    {"icon_drop", PaintIcon<IconDrop>},
    {"icon_replay", PaintIcon<IconReplay>},
    {"icon_trophy", PaintIcon<IconTrophy>},
    {"icon_close", PaintIcon<IconClose>},
    {"icon_send", PaintIcon<IconSend>},
    {"icon_user", PaintIcon<IconUser>},
    {"icon_spinner", PaintIcon<IconSpinner>},
    {"bg_gradient", PaintBackground},
};

void RequireSize(int width, int height) {
    if (width < 1 || height < 1) throw std::invalid_argument("art: pixmap size must be at least 1x1");
}

}  // namespace

const std::vector<std::string_view>& SpriteNames() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> list;
        for (const Entry& e : SPRITES) list.push_back(e.name);
        return list;
    }();
    return names;
}

Pixmap MakeSprite(std::string_view name, int pixelSize) {
    const auto it =
        std::find_if(std::begin(SPRITES), std::end(SPRITES), [&](const Entry& e) { return e.name == name; });
    if (it == std::end(SPRITES)) throw std::invalid_argument("art: unknown sprite '" + std::string(name) + "'");
    RequireSize(pixelSize, pixelSize);
    return it->paint(pixelSize);
}

Pixmap MakePanel(int width, int height, int cornerRadius, uint32_t fill, uint32_t border) {
    RequireSize(width, height);
    const float px = static_cast<float>(height);
    const float radius = std::clamp(static_cast<float>(cornerRadius), 0.0f, std::min(width, height) * 0.5f) / px;
    const float borderWidth = (std::min(width, height) >= 64 ? 2.0f : 1.0f) / px;
    const Color fillColor = Unpack(fill);
    const Color fillTop = Lighten(fillColor, 0.05f);
    const Color fillBottom = Darken(fillColor, 0.07f);
    const Color borderColor = Unpack(border);
    // A one-pixel sheen just inside the top border gives the card a lit edge.
    const Color sheen = Lighten(fillColor, 0.5f);
    const auto plainRow = [&](float py) { return Pack(Mix(fillTop, fillBottom, py)); };
    return PaintCard(width, height, radius, borderWidth + 2 / px, plainRow, [&](Vec2 p, float d) {
        const float cover = Coverage(d, px);
        if (cover <= 0) return Pack({fillColor.r, fillColor.g, fillColor.b, 0});
        Color c = Mix(fillTop, fillBottom, p.y);
        const float inner = d + borderWidth;
        c = Mix(c, sheen, Coverage(std::abs(inner + 0.5f / px) - 0.5f / px, px) * Clamp01(1 - p.y * 8) * 0.6f);
        c = Mix(borderColor, c, Coverage(inner, px));
        c.a *= cover;
        return Pack(c);
    });
}

Pixmap MakeRoundedRect(int width, int height, int radius, uint32_t fill) {
    RequireSize(width, height);
    const float px = static_cast<float>(height);
    const float r = std::clamp(static_cast<float>(radius), 0.0f, std::min(width, height) * 0.5f) / px;
    const Color color = Unpack(fill);
    const uint32_t plain = Pack(color);
    return PaintCard(
        width, height, r, 1 / px, [&](float) { return plain; },
        [&](Vec2, float d) {
            Color c = color;
            c.a *= Coverage(d, px);
            return Pack(c);
        });
}

}  // namespace art
