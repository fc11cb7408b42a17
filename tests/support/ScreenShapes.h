#pragma once
#include <algorithm>
#include <ostream>

#include "engine/Engine.h"
#include "engine/Object.h"

// Screens of many shapes, and where an object lands on one.
namespace support {

// A screen's size in pixels and its safe area's insets.
struct Shape {
    engine::ScreenSize screen;
    engine::SafeInsets insets;
};

inline void PrintTo(const Shape& s, std::ostream* os) {
    *os << s.screen.width << "x" << s.screen.height << " insets " << s.insets.top << "/" << s.insets.right << "/"
        << s.insets.bottom << "/" << s.insets.left;
}

// A rectangle in screen pixels: left, top, right, bottom.
struct PixelRect {
    float left, top, right, bottom;
    [[nodiscard]] engine::Vec2 Centre() const { return {(left + right) * 0.5f, (top + bottom) * 0.5f}; }
    [[nodiscard]] bool Overlaps(const PixelRect& o) const {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
};

// An object's rectangle on the screen of `e`.
inline PixelRect OnScreen(engine::Engine& e, const engine::Object& o) {
    const engine::Affine m = e.CanvasToScreen() * o.LocalToWorld();
    const engine::Vec2 a = m.Apply({0, 0}), b = m.Apply(o.size);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

}  // namespace support
