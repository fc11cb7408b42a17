#include "art/FlagMark.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "art/DistanceField.h"

namespace art {

using namespace sdf;

namespace {

// Thinnest stroke of the question mark, in pixels, so a small mark never breaks up.
constexpr float MIN_STROKE_PX = 1.5f;

}  // namespace

Pixmap PaintFlagMark(int height) {
    RequireSize(height, height);
    const int width = std::max(1, static_cast<int>(std::lround(static_cast<float>(height) * FLAG_MARK_ASPECT)));
    const float px = static_cast<float>(height);
    // Units of the height: the card is FLAG_MARK_ASPECT wide and 1 high.
    const float w = static_cast<float>(width) / px;
    const Vec2 centre{w * 0.5f, 0.5f};
    const Vec2 half{w * 0.5f, 0.5f};
    const float radius = 0.14f;
    const float rim = std::max(0.06f, 1.0f / px);
    const Color fill = FromRgb(0x4a, 0x58, 0x91);
    const Color edge = FromRgb(0x71, 0x80, 0xbd);
    const Color ink = FromRgb(0xd4, 0xdb, 0xf5);

    // The question mark: a hook round the top, a short stem down to the middle, a dot.
    const float stroke = std::max(0.055f, MIN_STROKE_PX * 0.5f / px);
    const float cx = centre.x;
    static const Arc HOOK({0.0f, 0.0f}, 0.145f, 180 * DEG, 225 * DEG);
    const Vec2 hookCentre{cx, 0.37f};
    const Vec2 hookEnd = hookCentre + Vec2{std::cos(45 * DEG), std::sin(45 * DEG)} * 0.145f;
    const Vec2 bend{cx, 0.56f};
    const Vec2 stemEnd{cx, 0.62f};
    const float dotRadius = std::max(0.062f, MIN_STROKE_PX / px);
    const Vec2 dot{cx, 0.77f};
    auto question = [&](Vec2 p) {
        float d = SdArc(p - hookCentre, HOOK, stroke);
        d = Union(d, SdPolyline(p, {hookEnd, bend, stemEnd}, stroke));
        return Union(d, SdCircle(p, dot, dotRadius));
    };

    return Paint(width, height, px, [&](Vec2 p, int, int) {
        const float card = SdBox(p, centre, half, radius);
        const float cover = Coverage(card, px);
        if (cover <= 0) return Pack({fill.r, fill.g, fill.b, 0});
        Color c = Mix(edge, fill, Coverage(card + rim, px));
        c = Mix(c, ink, Coverage(question(p), px));
        c.a = cover;
        return Pack(c);
    });
}

engine::SpritePtr MakeFlagMarkSprite() {
    auto sprite = std::make_shared<engine::Sprite>();
    sprite->name = FLAG_MARK;
    sprite->aspect = FLAG_MARK_ASPECT;
    sprite->generate = [](int pixelHeight) { return ToPixels(PaintFlagMark(std::max(1, pixelHeight))); };
    return sprite;
}

}  // namespace art
