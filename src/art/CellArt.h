#pragma once
#include "art/Pixmap.h"

namespace art {

// A brick of type 0..6: a bevelled tile in the type's hue with the type's engraved mark (dot,
// ring, diamond, cross, triangle, bar, square), so that bricks can be told apart without colour.
[[nodiscard]] Pixmap PaintCell(int size, int type);

// The same tile without a mark, near-white to be tinted: a cell lighting up as its row clears.
[[nodiscard]] Pixmap PaintCellFlash(int size);

}  // namespace art
