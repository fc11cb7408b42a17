#pragma once
#include <optional>
#include <string_view>

#include "engine/Sprite.h"

namespace platform {

// Draws an SVG document held in memory into RGBA pixels of exactly width x height,
// the document's own picture stretched to fill them. Nothing for data that is not
// SVG, a document without a size, or a size outside 1 to MAX_DECODED_SIDE.
[[nodiscard]] std::optional<engine::PixelData> RenderSvg(std::string_view bytes, int width, int height);

// The document's own width / height, or nothing when it cannot be read or has no size.
[[nodiscard]] std::optional<float> SvgAspect(std::string_view bytes);

}  // namespace platform
