#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "engine/Sprite.h"

namespace platform {

// The largest picture decoded from outside data, on either side.
inline constexpr int MAX_DECODED_SIDE = 1024;

// Decodes a PNG or JPEG held in memory into RGBA pixels. Nothing for any other format,
// damaged data, or a picture wider or taller than maxSide (checked from the header,
// before the pixels are decoded).
[[nodiscard]] std::optional<engine::PixelData> DecodeImage(std::string_view bytes, int maxSide = MAX_DECODED_SIDE);

// The same for a picture file: nothing too for a file that cannot be read.
[[nodiscard]] std::optional<engine::PixelData> DecodeImageFile(const std::string& path, int maxSide = MAX_DECODED_SIDE);

// A sprite that shows the pixels as they are, whatever size it is drawn at.
[[nodiscard]] engine::SpritePtr SpriteFromPixels(std::string name, engine::PixelData pixels);

// The same with its corners rounded off, each by `radius` times the shorter side (0 to
// 0.5; 0.5 makes a square picture round), the edge smoothed over one pixel.
[[nodiscard]] engine::SpritePtr RoundedSpriteFromPixels(std::string name, engine::PixelData pixels, float radius);

}  // namespace platform
