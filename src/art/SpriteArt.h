#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "art/Pixmap.h"

// The procedural sprites by name: cells (CellArt), the panel and button (CardArt), the icons
// (IconArt), the background (BackgroundArt) and the plainest fills, all drawn with the
// distance-field kit so that they stay sharp at whatever size the window asks for.
namespace art {

// Every name MakeSprite knows, in a fixed order.
const std::vector<std::string_view>& SpriteNames();

// pixelSize is the edge the sprite will be drawn at (its height where it is not square:
// "bg_gradient" is 9:16, width = pixelSize * 9 / 16). Sprites meant to be tinted at draw
// (cell_flash, particle, white, panel, button, icon_*) are white or near-white.
// Throws std::invalid_argument for an unknown name or a pixelSize below 1.
[[nodiscard]] Pixmap MakeSprite(std::string_view name, int pixelSize);

}  // namespace art
