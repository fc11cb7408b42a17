#pragma once
#include "art/Pixmap.h"

namespace art {

// The game's icon, square, drawn with its own sprites: the background of the screens and a
// few of the well's cells, a brick about to land beside a part-filled row. Opaque to the
// edges (a phone or a desktop cuts it to its own shape). The browser's home-screen icons, the
// desktop's icons and the window's own icon are all this picture.
// Throws std::invalid_argument for a size below 16.
[[nodiscard]] Pixmap MakeAppIcon(int size);

}  // namespace art
