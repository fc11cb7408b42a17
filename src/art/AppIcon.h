#pragma once
#include "art/Pixmap.h"

namespace art {

// The game's icon, square, drawn with its own sprites: the background of the screens and a
// few of the well's cells, a brick about to land beside a part-filled row. Opaque to the
// edges (a phone or a desktop cuts it to its own shape). The browser's home-screen icons, the
// desktop's icons and the window's own icon are all this picture.
// The maskable one keeps every cell inside the safe circle (a radius of 40 % of the side
// about the middle), which is all a phone that cuts icons to its own shape (a circle, a
// rounded square) is sure to show.
// Throws std::invalid_argument for a size below 16.
[[nodiscard]] Pixmap MakeAppIcon(int size, bool maskable = false);

}  // namespace art
