#include "art/ServiceArt.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "art/ShapeSprite.h"
#include "engine/Resources.h"

namespace art {

using namespace sdf;

void LoadServiceArt() {
    if (engine::Resources::GetSprite("icon_diamond")) return;
    // A cut gem: a flat crown over a long point, its facets in three greys.
    static constexpr std::array<Vec2, 5> GEM{Vec2{0.28f, 0.18f}, Vec2{0.72f, 0.18f}, Vec2{0.94f, 0.40f},
                                             Vec2{0.50f, 0.90f}, Vec2{0.06f, 0.40f}};
    AddShapeSprite(
        "icon_diamond", [](Vec2 p) { return precise::SdPolygon(p, GEM); },
        [](Vec2 p) {
            if (p.y < 0.40f) return p.x < 0.5f ? 1.0f : 0.86f;
            return std::abs(p.x - 0.5f) < 0.16f * (0.90f - p.y) / 0.5f ? 0.95f : 0.74f;
        });
    // A shopping bag: a rounded body and a handle ring above it.
    AddShapeSprite("icon_shop", [](Vec2 p) {
        const float body = SdBox(p, {0.5f, 0.62f}, {0.36f, 0.28f}, 0.06f);
        const float ring = std::abs(precise::SdCircle(p, {0.5f, 0.34f}, 0.17f)) - 0.045f;
        const float handle = p.y < 0.36f ? ring : 1e9f;
        return std::min(body, handle);
    });
    // A screen with a play mark cut out of it.
    static constexpr std::array<Vec2, 3> PLAY{Vec2{0.42f, 0.34f}, Vec2{0.42f, 0.66f}, Vec2{0.68f, 0.50f}};
    AddShapeSprite("icon_video", [](Vec2 p) {
        const float screen = SdBox(p, {0.5f, 0.5f}, {0.42f, 0.30f}, 0.08f);
        return Subtract(screen, precise::SdPolygon(p, PLAY));
    });
}

}  // namespace art
