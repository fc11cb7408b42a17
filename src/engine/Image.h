#pragma once
#include "engine/Graphic.h"
#include "engine/Sprite.h"

namespace engine {

// Draws a sprite stretched over its object's rectangle, tinted by `color`
// (alpha is the opacity). Without a sprite it fills the rectangle.
class Image final : public Graphic {
public:
    SpritePtr sprite;
    void Draw(Painter& painter, const Affine& localToScreen) const override;
};

}  // namespace engine
