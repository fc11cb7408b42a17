#include "art/HomeArt.h"

#include <algorithm>
#include <cmath>

#include "art/ShapeSprite.h"
#include "engine/Resources.h"

namespace art {

using namespace sdf;

void LoadHomeArt() {
    if (engine::Resources::GetSprite("icon_gift")) return;
    // A box with a lid, a ribbon cut through both and a bow of two loops on top.
    AddShapeSprite("icon_gift", [](Vec2 p) {
        const float lid = SdBox(p, {0.5f, 0.40f}, {0.40f, 0.08f}, 0.03f);
        const float body = SdBox(p, {0.5f, 0.68f}, {0.33f, 0.19f}, 0.03f);
        const float ribbon = std::abs(p.x - 0.5f) - 0.045f;
        const float box = std::max(std::min(lid, body), -ribbon);
        const float loops = std::min(std::abs(precise::SdCircle(p, {0.37f, 0.22f}, 0.09f)) - 0.035f,
                                     std::abs(precise::SdCircle(p, {0.63f, 0.22f}, 0.09f)) - 0.035f);
        return std::min(box, p.y < 0.31f ? loops : 1e9f);
    });
    // Four rounded tiles: more games.
    AddShapeSprite("icon_more", [](Vec2 p) {
        float d = 1e9f;
        for (float cx : {0.29f, 0.71f})
            for (float cy : {0.29f, 0.71f}) d = std::min(d, SdBox(p, {cx, cy}, {0.17f, 0.17f}, 0.06f));
        return d;
    });
    // The power mark: a ring open at the top with a bar through the gap.
    AddShapeSprite("icon_exit", [](Vec2 p) {
        const float ring = std::abs(precise::SdCircle(p, {0.5f, 0.55f}, 0.30f)) - 0.06f;
        const float angle = std::atan2(p.x - 0.5f, 0.55f - p.y);  // 0 straight up
        const float gap = std::abs(angle) < 0.55f ? 1e9f : ring;
        const float bar = precise::SdSegment(p, {0.5f, 0.12f}, {0.5f, 0.50f}, 0.06f);
        return std::min(gap, bar);
    });
    // Two people, one in front of the other: friends and the social login.
    AddShapeSprite("icon_social", [](Vec2 p) {
        auto person = [&](float cx, float cy, float s) {
            const float head = precise::SdCircle(p, {cx, cy}, 0.13f * s);
            const float body = std::max(precise::SdCircle(p, {cx, cy + 0.36f * s}, 0.24f * s), cy + 0.22f * s - p.y);
            return std::min(head, std::max(body, p.y - (cy + 0.40f * s)));
        };
        const float front = person(0.42f, 0.36f, 1.0f);
        const float back = person(0.70f, 0.30f, 0.82f);
        // A thin gap keeps the two apart where they overlap.
        return std::min(front, std::max(back, -(front - 0.04f)));
    });
}

}  // namespace art
