#include "art/HomeArt.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>

#include "engine/Resources.h"

namespace art {

namespace {

struct P {
    float x, y;  // 0..1 across the picture, y down
};

using Distance = std::function<float(P)>;  // signed distance, negative inside, in picture sides

float Box(P p, P centre, P half, float radius) {
    const float qx = std::abs(p.x - centre.x) - half.x + radius;
    const float qy = std::abs(p.y - centre.y) - half.y + radius;
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - radius;
}

float Circle(P p, P centre, float r) { return std::hypot(p.x - centre.x, p.y - centre.y) - r; }

float Segment(P p, P a, P b, float halfWidth) {
    const float ex = b.x - a.x, ey = b.y - a.y;
    const float t = std::clamp(((p.x - a.x) * ex + (p.y - a.y) * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
    return std::hypot(p.x - a.x - ex * t, p.y - a.y - ey * t) - halfWidth;
}

engine::PixelData Render(int side, const Distance& distance) {
    engine::PixelData px;
    px.width = px.height = std::max(1, side);
    px.pixels.resize(static_cast<size_t>(px.width) * px.height);
    const float edge = 1.0f / static_cast<float>(px.width);
    for (int y = 0; y < px.height; ++y)
        for (int x = 0; x < px.width; ++x) {
            const P p{(x + 0.5f) / px.width, (y + 0.5f) / px.height};
            const float a = std::clamp(0.5f - distance(p) / edge, 0.0f, 1.0f);
            const auto alpha = static_cast<uint32_t>(std::lround(a * 255.0f));
            px.pixels[static_cast<size_t>(y) * px.width + x] = 0x00ffffffu | alpha << 24;
        }
    return px;
}

void Add(const std::string& name, Distance distance) {
    auto s = std::make_shared<engine::Sprite>();
    s->name = name;
    s->generate = [distance = std::move(distance)](int px) { return Render(px, distance); };
    engine::Resources::AddSprite(std::move(s));
}

}  // namespace

void LoadHomeArt() {
    if (engine::Resources::GetSprite("icon_gift")) return;
    // A box with a lid, a ribbon cut through both and a bow of two loops on top.
    Add("icon_gift", [](P p) {
        const float lid = Box(p, {0.5f, 0.40f}, {0.40f, 0.08f}, 0.03f);
        const float body = Box(p, {0.5f, 0.68f}, {0.33f, 0.19f}, 0.03f);
        const float ribbon = std::abs(p.x - 0.5f) - 0.045f;
        const float box = std::max(std::min(lid, body), -ribbon);
        const float loops = std::min(std::abs(Circle(p, {0.37f, 0.22f}, 0.09f)) - 0.035f,
                                     std::abs(Circle(p, {0.63f, 0.22f}, 0.09f)) - 0.035f);
        return std::min(box, p.y < 0.31f ? loops : 1e9f);
    });
    // Four rounded tiles: more games.
    Add("icon_more", [](P p) {
        float d = 1e9f;
        for (float cx : {0.29f, 0.71f})
            for (float cy : {0.29f, 0.71f}) d = std::min(d, Box(p, {cx, cy}, {0.17f, 0.17f}, 0.06f));
        return d;
    });
    // The power mark: a ring open at the top with a bar through the gap.
    Add("icon_exit", [](P p) {
        const float ring = std::abs(Circle(p, {0.5f, 0.55f}, 0.30f)) - 0.06f;
        const float angle = std::atan2(p.x - 0.5f, 0.55f - p.y);  // 0 straight up
        const float gap = std::abs(angle) < 0.55f ? 1e9f : ring;
        const float bar = Segment(p, {0.5f, 0.12f}, {0.5f, 0.50f}, 0.06f);
        return std::min(gap, bar);
    });
    // Two people, one in front of the other: friends and the social login.
    Add("icon_social", [](P p) {
        auto person = [&](float cx, float cy, float s) {
            const float head = Circle(p, {cx, cy}, 0.13f * s);
            const float body = std::max(Circle(p, {cx, cy + 0.36f * s}, 0.24f * s), cy + 0.22f * s - p.y);
            return std::min(head, std::max(body, p.y - (cy + 0.40f * s)));
        };
        const float front = person(0.42f, 0.36f, 1.0f);
        const float back = person(0.70f, 0.30f, 0.82f);
        // A thin gap keeps the two apart where they overlap.
        return std::min(front, std::max(back, -(front - 0.04f)));
    });
}

}  // namespace art
