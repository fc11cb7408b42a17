#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "art/Pixmap.h"

// Procedural sprites: cells, panels, buttons, icons and the background, drawn as signed-distance
// shapes with a one-pixel smooth edge so that they stay sharp at whatever size the window asks for.
namespace art {

// Every name MakeSprite knows, in a fixed order.
const std::vector<std::string_view>& SpriteNames();

// pixelSize is the edge the sprite will be drawn at (its height where it is not square:
// "bg_gradient" is 9:16, width = pixelSize * 9 / 16). Sprites meant to be tinted at draw
// (cell_flash, particle, white, panel, button, icon_*) are white or near-white.
// Throws std::invalid_argument for an unknown name or a pixelSize below 1.
[[nodiscard]] Pixmap MakeSprite(std::string_view name, int pixelSize);

// A rounded card at its exact size: fill with a subtle vertical gradient, a 1 px (2 px from
// 64 px up) border of the given colour, anti-aliased edges. The radius is clamped to fit.
// Throws std::invalid_argument for a width or height below 1.
[[nodiscard]] Pixmap MakePanel(int width, int height, int cornerRadius, uint32_t fill, uint32_t border);

// A plain anti-aliased rounded rectangle of one colour. Throws like MakePanel.
[[nodiscard]] Pixmap MakeRoundedRect(int width, int height, int radius, uint32_t fill);

}  // namespace art
