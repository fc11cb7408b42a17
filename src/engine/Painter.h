#pragma once
#include "engine/Math.h"
#include "engine/Sprite.h"

namespace engine {

class Text;

// What a graphic draws into: the platform's renderer collects the draws of a
// picture through it.
class Painter {
public:
    virtual ~Painter() = default;
    // Draws `sprite` (a plain fill when null) over the rectangle (0,0)-(size).
    virtual void DrawSprite(const Sprite* sprite, Vec2 size, const Affine& localToScreen, Color color) = 0;
    virtual void DrawText(const Text& text, Vec2 size, const Affine& localToScreen, Color color) = 0;
};

}  // namespace engine
