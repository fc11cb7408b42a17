#pragma once
#include <span>
#include <string_view>

#include "art/Pixmap.h"

namespace art {

struct IconPainter {
    std::string_view name;
    Pixmap (*paint)(int size);
};

// Every icon ("icon_pause", "icon_play", ...) in a fixed order: white on transparent, to be
// tinted, its strokes never thinner than a pixel and a half.
[[nodiscard]] std::span<const IconPainter> Icons();

}  // namespace art
