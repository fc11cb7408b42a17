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
    // Cut to the rectangle's width as drawn, with an ellipsis "…", between the
    // characters a reader sees as one (never inside an emoji or a letter with
    // its marks). `text` keeps the whole.
    bool fit = false;
    void Draw(Painter& painter, const Affine& localToScreen) const override;
};

}  // namespace engine
