/*
 * Draws pictures and texts through the painter at their object's size, in the colour
 * Button::LookFor returns for that object and the graphic's own colour.
 */
#include "engine/Button.h"
#include "engine/Image.h"
#include "engine/Painter.h"
#include "engine/Text.h"

namespace engine {

void Image::Draw(Painter& painter, const Affine& localToScreen) const {
    painter.DrawSprite(sprite.get(), GetObject()->size, localToScreen, Button::LookFor(*GetObject(), color));
}

void Text::Draw(Painter& painter, const Affine& localToScreen) const {
    painter.DrawText(*this, GetObject()->size, localToScreen, Button::LookFor(*GetObject(), color));
}

}  // namespace engine
