#pragma once
#include "art/Pixmap.h"

namespace art {

// The backdrop behind every screen: a dark blue gradient under a soft light from above and a
// faint lattice of dots, dithered against banding. `size` is its height; it is 9:16.
[[nodiscard]] Pixmap PaintBackground(int size);

}  // namespace art
