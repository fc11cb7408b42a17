#include "art/DistanceField.h"

namespace art::sdf {

float DeepHalfWidth(float qy, Vec2 half, float radius, float depth) {
    const Vec2 h{half.x - depth, half.y - depth};
    // Deeper than the corner radius, the level set has square corners.
    const float r = std::max(radius - depth, 0.0f);
    const float ay = std::abs(qy);
    if (ay > h.y) return -1;
    const float dy = ay - (h.y - r);
    if (dy <= 0) return h.x;
    return h.x - r + std::sqrt(std::max(r * r - dy * dy, 0.0f));
}

Pixmap Blank(int width, int height) {
    Pixmap pm;
    pm.width = width;
    pm.height = height;
    pm.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    return pm;
}

}  // namespace art::sdf
