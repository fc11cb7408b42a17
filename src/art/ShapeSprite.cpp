/*
 * Wraps a shape's distance and grey functions in a sprite whose generator paints it at a requested
 * pixel size.
 */
#include "art/ShapeSprite.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/Resources.h"

namespace art {

void AddShapeSprite(std::string name, ShapeField distance, ShapeField grey) {
    auto s = std::make_shared<engine::Sprite>();
    s->name = std::move(name);
    s->generate = [distance = std::move(distance), grey = std::move(grey)](int px) {
        // An empty grey means plain white; calling it would throw std::bad_function_call.
        const auto shade = [&](sdf::Vec2 p) { return grey ? grey(p) : 1.0f; };
        return ToPixels(sdf::PaintShape(std::max(1, px), distance, shade));
    };
    engine::Resources::AddSprite(std::move(s));
}

}  // namespace art
