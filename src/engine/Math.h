/*
 * Value types for 2D layout: vectors, colours and affine maps. Maps are built from Translate,
 * RotateDegrees and Scale, chained with operator* and undone with Inverse. Equality of vectors and
 * colours is exact, with no tolerance for rounding.
 */
#pragma once
#include <cmath>
#include <cstdint>

namespace engine {

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}

    [[nodiscard]] constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    [[nodiscard]] constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    [[nodiscard]] constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    // Works component by component and is not a dot product: (720, 1280) * (0.5, 0) is (360, 0).
    [[nodiscard]] constexpr Vec2 operator*(Vec2 o) const { return {x * o.x, y * o.y}; }
    constexpr Vec2& operator+=(Vec2 o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    constexpr Vec2& operator-=(Vec2 o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    [[nodiscard]] constexpr bool operator==(const Vec2&) const = default;
};

struct Color {
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;

    // Reads 0xRRGGBB and ignores the top eight bits: 0xFF8000 gives r = 1, g = 128/255 and b = 0.
    [[nodiscard]] static constexpr Color Rgb(uint32_t rgb, float alpha = 1.0f) {
        return {((rgb >> 16) & 0xff) / 255.0f, ((rgb >> 8) & 0xff) / 255.0f, (rgb & 0xff) / 255.0f, alpha};
    }
    [[nodiscard]] constexpr Color WithAlpha(float alpha) const { return {r, g, b, alpha}; }
    [[nodiscard]] constexpr Color operator*(const Color& o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
    [[nodiscard]] constexpr bool operator==(const Color&) const = default;
};

// A 2D affine map: p' = (a*x + c*y + tx, b*x + d*y + ty).
struct Affine {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    [[nodiscard]] static Affine Translate(Vec2 t) { return {1, 0, 0, 1, t.x, t.y}; }
    [[nodiscard]] static Affine Scale(Vec2 s) { return {s.x, 0, 0, s.y, 0, 0}; }
    // With y up a positive angle turns counter-clockwise: 90 degrees takes (1, 0) to about (0, 1).
    [[nodiscard]] static Affine RotateDegrees(float degrees) {
        const float r = degrees * 3.14159265358979f / 180.0f;
        const float cs = std::cos(r), sn = std::sin(r);
        return {cs, sn, -sn, cs, 0, 0};
    }
    // The right-hand map acts first: Translate({10, 0}) * Scale({2, 2}) takes (1, 1) to (12, 2),
    // while the opposite order gives (22, 2).
    [[nodiscard]] Affine operator*(const Affine& o) const {
        return {a * o.a + c * o.b, b * o.a + d * o.b,        a * o.c + c * o.d,
                b * o.c + d * o.d, a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
    }
    [[nodiscard]] Vec2 Apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    [[nodiscard]] Affine Inverse() const {
        const float det = a * d - b * c;
        // A map that flattens the plane, such as a zero scale on one axis, has no inverse; the
        // identity is returned instead of dividing by zero.
        if (det == 0.0f) return {};
        const float ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
        return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
    }
};

}  // namespace engine
