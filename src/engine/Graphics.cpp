#include "engine/Button.h"
#include "engine/Image.h"
#include "engine/Renderer.h"
#include "engine/Text.h"

namespace engine {

void Image::Draw(Renderer& renderer, const Affine& localToScreen) const {
    renderer.DrawSprite(sprite.get(), GetObject()->size, localToScreen, Button::LookFor(*GetObject(), color));
}

void Text::Draw(Renderer& renderer, const Affine& localToScreen) const {
    renderer.DrawText(*this, GetObject()->size, localToScreen, Button::LookFor(*GetObject(), color));
}

}  // namespace engine
