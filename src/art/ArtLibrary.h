#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace art {

// Makes every picture and sound of the game and registers them by name.
// Pictures are made lazily at the size they are drawn; sounds at once.
void LoadArt();

// Colour of each brick type, for effects drawn in the type's hue.
uint32_t BrickColor(int type);

}  // namespace art
