#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "art/Pixmap.h"

// The kit every drawn picture is made with: shapes measured as signed distances (negative
// inside, in units of the picture's height, y down) and painted with a one-pixel smooth edge,
// so that they stay sharp at whatever size the window asks for.
namespace art::sdf {

inline constexpr float PI = 3.14159265358979f;
inline constexpr float DEG = PI / 180.0f;

struct Vec2 {
    float x = 0;
    float y = 0;
};
constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
constexpr Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
constexpr float Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline float Length(Vec2 a) { return std::sqrt(Dot(a, a)); }
constexpr Vec2 Abs(Vec2 a) { return {std::abs(a.x), std::abs(a.y)}; }
constexpr Vec2 MirrorX(Vec2 p) { return {1.0f - p.x, p.y}; }

// Written so that a NaN comes out as 0: converting one to a byte would be undefined.
constexpr float Clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }
constexpr float Lerp(float a, float b, float t) { return a + (b - a) * t; }
constexpr float SmoothStep(float e0, float e1, float x) {
    const float t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// Area covered by a shape at a pixel from its signed distance (in units where the sprite's
// height is 1): a linear ramp one pixel wide, centred on the edge.
constexpr float Coverage(float d, float px) { return Clamp01(0.5f - d * px); }

// Straight colour, components 0..1.
struct Color {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 1;
};
constexpr Color Mix(Color c0, Color c1, float t) {
    return {Lerp(c0.r, c1.r, t), Lerp(c0.g, c1.g, t), Lerp(c0.b, c1.b, t), Lerp(c0.a, c1.a, t)};
}
constexpr Color Lighten(Color c, float t) { return Mix(c, {1, 1, 1, c.a}, t); }
constexpr Color Darken(Color c, float t) { return Mix(c, {0, 0, 0, c.a}, t); }
constexpr Color Scale(Color c, float s) { return {c.r * s, c.g * s, c.b * s, c.a}; }
constexpr Color FromRgb(int r, int g, int b) { return {r / 255.0f, g / 255.0f, b / 255.0f, 1}; }
constexpr Color Unpack(uint32_t p) {
    return {(p & 0xFF) / 255.0f, (p >> 8 & 0xFF) / 255.0f, (p >> 16 & 0xFF) / 255.0f, (p >> 24 & 0xFF) / 255.0f};
}
constexpr uint8_t ToByte(float v) { return static_cast<uint8_t>(Clamp01(v) * 255.0f + 0.5f); }
constexpr uint32_t Pack(Color c) { return Rgba(ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)); }

// ---- signed distances (negative inside) ---------------------------------------------------

inline float SdCircle(Vec2 p, Vec2 c, float r) { return Length(p - c) - r; }

inline float SdBox(Vec2 p, Vec2 c, Vec2 half, float radius) {
    const Vec2 q = Abs(p - c) - half + Vec2{radius, radius};
    const Vec2 outside{std::max(q.x, 0.0f), std::max(q.y, 0.0f)};
    return Length(outside) + std::min(std::max(q.x, q.y), 0.0f) - radius;
}

// Half-width of the part of a row, `qy` from the centre of a rounded box, that lies more than
// `depth` inside it; negative when none does. Lets painters skip rows' plain interiors.
float DeepHalfWidth(float qy, Vec2 half, float radius, float depth);

inline float SdSegment(Vec2 p, Vec2 a, Vec2 b, float halfWidth) {
    const Vec2 pa = p - a;
    const Vec2 ba = b - a;
    const float h = Clamp01(Dot(pa, ba) / Dot(ba, ba));
    return Length(pa - ba * h) - halfWidth;
}

inline float SdPolyline(Vec2 p, std::initializer_list<Vec2> points, float halfWidth) {
    float d = 1e9f;
    for (auto it = points.begin(); it + 1 != points.end(); ++it) d = std::min(d, SdSegment(p, it[0], it[1], halfWidth));
    return d;
}

// Exact distance to a simple polygon, convex or not.
template <size_t N>
float SdPolygon(Vec2 p, const std::array<Vec2, N>& v) {
    float d = Dot(p - v[0], p - v[0]);
    float s = 1;
    for (size_t i = 0, j = N - 1; i < N; j = i, ++i) {
        const Vec2 e = v[j] - v[i];
        const Vec2 w = p - v[i];
        const Vec2 b = w - e * Clamp01(Dot(w, e) / Dot(e, e));
        d = std::min(d, Dot(b, b));
        const bool c1 = p.y >= v[i].y;
        const bool c2 = p.y < v[j].y;
        const bool c3 = e.x * w.y > e.y * w.x;
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
    }
    return s * std::sqrt(d);
}

// A circular arc from angle `from`, sweeping `sweep` radians clockwise on screen (y grows
// downwards). Built once per shape, so that measuring it per pixel needs no trigonometry.
struct Arc {
    Vec2 centre;
    float radius;
    Vec2 mid;       // direction of the arc's middle
    Vec2 aperture;  // sine and cosine of half the sweep

    Arc(Vec2 c, float r, float from, float sweep)
        : centre(c),
          radius(r),
          mid{std::cos(from + sweep / 2), std::sin(from + sweep / 2)},
          aperture{std::sin(sweep / 2), std::cos(sweep / 2)} {}
};

// Stroked, with round caps.
inline float SdArc(Vec2 p, const Arc& arc, float halfWidth) {
    const Vec2 q = p - arc.centre;
    // In the arc's own frame, folded about its middle: y along the middle, x the distance off it.
    const Vec2 l{std::abs(arc.mid.x * q.y - arc.mid.y * q.x), Dot(arc.mid, q)};
    if (arc.aperture.y * l.x > arc.aperture.x * l.y) return Length(l - arc.aperture * arc.radius) - halfWidth;
    return std::abs(Length(q) - arc.radius) - halfWidth;
}

// Approximate, but exact enough within a pixel of the edge, which is all the anti-aliasing needs.
// `axis` is the unit direction of the first radius.
inline float SdEllipse(Vec2 p, Vec2 c, Vec2 radii, Vec2 axis) {
    const Vec2 d = p - c;
    const Vec2 q{(d.x * axis.x + d.y * axis.y) / radii.x, (-d.x * axis.y + d.y * axis.x) / radii.y};
    return (Length(q) - 1) * std::min(radii.x, radii.y);
}

template <size_t POINTS>
std::array<Vec2, 2 * POINTS> StarVertices(Vec2 c, float outer, float inner) {
    std::array<Vec2, 2 * POINTS> v{};
    for (size_t i = 0; i < v.size(); ++i) {
        const float a = -PI / 2 + static_cast<float>(i) * PI / POINTS;
        const float r = i % 2 == 0 ? outer : inner;
        v[i] = c + Vec2{std::cos(a), std::sin(a)} * r;
    }
    return v;
}

constexpr float Union(float a, float b) { return std::min(a, b); }
constexpr float Subtract(float a, float cut) { return std::max(a, -cut); }

// ---- rasterising ---------------------------------------------------------------------------

// A transparent pixmap of that size.
Pixmap Blank(int width, int height);

// Runs `shade(p, x, y)` for every pixel, p being its centre in units of the pixmap's height.
template <class Shade>
Pixmap Paint(int width, int height, float unitPx, Shade&& shade) {
    Pixmap pm = Blank(width, height);
    const float inv = 1.0f / unitPx;
    uint32_t* out = pm.pixels.data();
    for (int y = 0; y < height; ++y) {
        const float py = (static_cast<float>(y) + 0.5f) * inv;
        for (int x = 0; x < width; ++x) *out++ = shade(Vec2{(static_cast<float>(x) + 0.5f) * inv, py}, x, y);
    }
    return pm;
}

// White shapes on transparent: the colour stays white under the edge too, so that scaling
// with bilinear filtering never pulls a dark fringe in from the transparent pixels.
//
// Every distance here changes by at most the distance moved (min, max and abs keep that), so one
// sample at a tile's centre settles the whole tile when the edge is further away than its corners;
// only tiles along an edge are shaded pixel by pixel.
template <class Sdf>
Pixmap PaintMask(int size, Sdf&& sdf) {
    constexpr int TILE = 4;
    const float px = static_cast<float>(size);
    const float inv = 1.0f / px;
    Pixmap pm = Blank(size, size);
    for (int ty = 0; ty < size; ty += TILE) {
        const int y1 = std::min(ty + TILE, size);
        for (int tx = 0; tx < size; tx += TILE) {
            const int x1 = std::min(tx + TILE, size);
            const Vec2 centre{(tx + x1) * 0.5f * inv, (ty + y1) * 0.5f * inv};
            const float reach =
                0.5f * std::sqrt(static_cast<float>((x1 - tx) * (x1 - tx) + (y1 - ty) * (y1 - ty))) + 0.5f;
            const float d = sdf(centre) * px;
            for (int y = ty; y < y1; ++y) {
                uint32_t* row = pm.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(size);
                if (d > reach || d < -reach) {
                    std::fill(row + tx, row + x1, Rgba(255, 255, 255, d > 0 ? 0 : 255));
                    continue;
                }
                const float py = (static_cast<float>(y) + 0.5f) * inv;
                for (int x = tx; x < x1; ++x)
                    row[x] =
                        Rgba(255, 255, 255, ToByte(Coverage(sdf(Vec2{(static_cast<float>(x) + 0.5f) * inv, py}), px)));
            }
        }
    }
    return pm;
}

// A card filling the pixmap, whose interior deeper than `depth` takes one colour per row,
// `plainRow(py)`; only the band along the edge goes through `shade(p, distance)`.
template <class Row, class Shade>
Pixmap PaintCard(int width, int height, float radius, float depth, Row&& plainRow, Shade&& shade) {
    const float inv = 1.0f / static_cast<float>(height);
    const Vec2 half{static_cast<float>(width) * inv * 0.5f, 0.5f};
    Pixmap pm = Blank(width, height);
    uint32_t* out = pm.pixels.data();
    for (int y = 0; y < height; ++y) {
        const float py = (static_cast<float>(y) + 0.5f) * inv;
        const uint32_t plain = plainRow(py);
        const float plainHalf = DeepHalfWidth(py - half.y, half, radius, depth);
        for (int x = 0; x < width; ++x) {
            const Vec2 q{(static_cast<float>(x) + 0.5f) * inv - half.x, py - half.y};
            *out++ = std::abs(q.x) < plainHalf ? plain : shade(Vec2{q.x + half.x, py}, SdBox(q, {}, half, radius));
        }
    }
    return pm;
}

// A shape measured at every pixel: for a field that is a true distance only near its edge (a
// part cut off by a condition, say), where PaintMask's tiles would guess wrong. White, shaded
// to the grey `grey(p)` gives (1 white); p is in units of the side.
template <class Sdf, class Grey>
Pixmap PaintShape(int size, Sdf&& sdf, Grey&& grey) {
    Pixmap pm = Blank(size, size);
    const float edge = 1.0f / static_cast<float>(size);
    uint32_t* out = pm.pixels.data();
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const Vec2 p{(x + 0.5f) / size, (y + 0.5f) / size};
            const float a = std::clamp(0.5f - sdf(p) / edge, 0.0f, 1.0f);
            const auto c = static_cast<uint32_t>(std::lround(std::clamp(grey(p), 0.0f, 1.0f) * 255.0f));
            const auto alpha = static_cast<uint32_t>(std::lround(a * 255.0f));
            *out++ = c | c << 8 | c << 16 | alpha << 24;
        }
    }
    return pm;
}

// ---- the shapes as PaintShape's pictures measure them --------------------------------------
// The same distances as above up to their last bit: lengths taken with std::hypot, and a
// polygon walked from each vertex back to the one before it with an even-odd inside test.
// The last bit moves a few edge pixels, so those pictures keep measuring this way.
namespace precise {

inline float SdCircle(Vec2 p, Vec2 c, float r) { return std::hypot(p.x - c.x, p.y - c.y) - r; }

inline float SdSegment(Vec2 p, Vec2 a, Vec2 b, float halfWidth) {
    const float ex = b.x - a.x, ey = b.y - a.y;
    const float t = std::clamp(((p.x - a.x) * ex + (p.y - a.y) * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
    return std::hypot(p.x - a.x - ex * t, p.y - a.y - ey * t) - halfWidth;
}

template <size_t N>
float SdPolygon(Vec2 p, const std::array<Vec2, N>& v) {
    float d = 1e9f;
    bool inside = false;
    for (size_t i = 0, j = N - 1; i < N; j = i++) {
        const Vec2 a = v[j], b = v[i];
        const float ex = b.x - a.x, ey = b.y - a.y;
        const float wx = p.x - a.x, wy = p.y - a.y;
        const float t = std::clamp((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
        const float dx = wx - ex * t, dy = wy - ey * t;
        d = std::min(d, std::sqrt(dx * dx + dy * dy));
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
    return inside ? -d : d;
}

}  // namespace precise

}  // namespace art::sdf
