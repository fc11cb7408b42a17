#pragma once
#include <cstdint>

#include "art/Pixmap.h"

// Cards: rounded rectangles drawn at their exact size, and the square panel and button sprites.
namespace art {

// A rounded card at its exact size: fill with a subtle vertical gradient, a 1 px (2 px from
// 64 px up) border of the given colour, anti-aliased edges. The radius is clamped to fit.
// Throws std::invalid_argument for a width or height below 1.
[[nodiscard]] Pixmap MakePanel(int width, int height, int cornerRadius, uint32_t fill, uint32_t border);

// A plain anti-aliased rounded rectangle of one colour. Throws like MakePanel.
[[nodiscard]] Pixmap MakeRoundedRect(int width, int height, int radius, uint32_t fill);

// The square "panel" sprite: a white card with a soft grey border.
[[nodiscard]] Pixmap PaintPanelSprite(int size);

// The square "button" sprite: a white rounded face on a darker lip, to be tinted.
[[nodiscard]] Pixmap PaintButton(int size);

}  // namespace art
