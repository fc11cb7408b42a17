#include "engine/Image.h"
#include "engine/Renderer.h"
#include "engine/Text.h"

namespace engine {

void Image::Draw(Renderer& renderer, const Affine& localToScreen) const {
    renderer.DrawSprite(sprite.get(), GetObject()->size, localToScreen, color);
}

void Text::Draw(Renderer& renderer, const Affine& localToScreen) const {
    renderer.DrawText(*this, GetObject()->size, localToScreen);
}

}  // namespace engine
