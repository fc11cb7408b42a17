#include "art/ServiceArt.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Resources.h"

namespace art {

namespace {

struct P {
    float x, y;
};

// Signed distance to a convex or concave polygon (negative inside), in units of the picture's side.
float PolygonDistance(const std::vector<P>& poly, P p) {
    float d = 1e9f;
    bool inside = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const P a = poly[j], b = poly[i];
        const float ex = b.x - a.x, ey = b.y - a.y;
        const float wx = p.x - a.x, wy = p.y - a.y;
        const float t = std::clamp((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
        const float dx = wx - ex * t, dy = wy - ey * t;
        d = std::min(d, std::sqrt(dx * dx + dy * dy));
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
    return inside ? -d : d;
}

float RoundedBoxDistance(P p, P centre, P half, float radius) {
    const float qx = std::abs(p.x - centre.x) - half.x + radius;
    const float qy = std::abs(p.y - centre.y) - half.y + radius;
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - radius;
}

using Shape = std::function<float(P)>;  // alpha 0..1 from the signed distance at a point

engine::PixelData Render(int side, const Shape& distance, const Shape& shade) {
    engine::PixelData px;
    px.width = px.height = std::max(1, side);
    px.pixels.resize(static_cast<size_t>(px.width) * px.height);
    const float edge = 1.0f / static_cast<float>(px.width);
    for (int y = 0; y < px.height; ++y)
        for (int x = 0; x < px.width; ++x) {
            const P p{(x + 0.5f) / px.width, (y + 0.5f) / px.height};
            const float a = std::clamp(0.5f - distance(p) / edge, 0.0f, 1.0f);
            const float v = shade ? shade(p) : 1.0f;
            const auto c = static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
            const auto alpha = static_cast<uint32_t>(std::lround(a * 255.0f));
            px.pixels[static_cast<size_t>(y) * px.width + x] = c | c << 8 | c << 16 | alpha << 24;
        }
    return px;
}

void Add(const std::string& name, Shape distance, Shape shade = {}) {
    auto s = std::make_shared<engine::Sprite>();
    s->name = name;
    s->generate = [distance = std::move(distance), shade = std::move(shade)](int px) {
        return Render(px, distance, shade);
    };
    engine::Resources::AddSprite(std::move(s));
}

}  // namespace

void LoadServiceArt() {
    if (engine::Resources::GetSprite("icon_diamond")) return;
    // A cut gem: a flat crown over a long point, its facets in three greys.
    const std::vector<P> gem{{0.28f, 0.18f}, {0.72f, 0.18f}, {0.94f, 0.40f}, {0.50f, 0.90f}, {0.06f, 0.40f}};
    Add(
        "icon_diamond", [gem](P p) { return PolygonDistance(gem, p); },
        [](P p) {
            if (p.y < 0.40f) return p.x < 0.5f ? 1.0f : 0.86f;
            return std::abs(p.x - 0.5f) < 0.16f * (0.90f - p.y) / 0.5f ? 0.95f : 0.74f;
        });
    // A shopping bag: a rounded body and a handle ring above it.
    Add("icon_shop", [](P p) {
        const float body = RoundedBoxDistance(p, {0.5f, 0.62f}, {0.36f, 0.28f}, 0.06f);
        const float ring = std::abs(std::hypot(p.x - 0.5f, p.y - 0.34f) - 0.17f) - 0.045f;
        const float handle = p.y < 0.36f ? ring : 1e9f;
        return std::min(body, handle);
    });
    // A screen with a play mark cut out of it.
    const std::vector<P> play{{0.42f, 0.34f}, {0.42f, 0.66f}, {0.68f, 0.50f}};
    Add("icon_video", [play](P p) {
        const float screen = RoundedBoxDistance(p, {0.5f, 0.5f}, {0.42f, 0.30f}, 0.08f);
        return std::max(screen, -PolygonDistance(play, p));
    });
}

}  // namespace art
