#pragma once
#include <functional>
#include <string>

#include "art/DistanceField.h"

namespace art {

// A signed distance (negative inside, in units of the picture's side) or a grey level
// (0 black, 1 white) at a point of the picture.
using ShapeField = std::function<float(sdf::Vec2)>;

// Registers a picture drawn from `distance` at the size it is asked for, white or shaded by
// `grey`, measured at every pixel (PaintShape).
void AddShapeSprite(std::string name, ShapeField distance, ShapeField grey = {});

}  // namespace art
