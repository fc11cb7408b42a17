#pragma once
#include <string>

#include "engine/Graphic.h"

namespace engine {

enum class TextAlign { Left, Center, Right };

// A line of text in its object's rectangle, vertically centred.
class Text final : public Graphic {
public:
    Text() { raycastTarget = false; }
    std::string text;
    float fontSize = 32.0f;  // layout units
    bool bold = true;
    TextAlign align = TextAlign::Center;
    void Draw(Painter& painter, const Affine& localToScreen) const override;
};

}  // namespace engine
