#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "engine/Sprite.h"

namespace KestrelGame {

// The outside-input rules of the promotion tiles' icons.
namespace PromoIcon {

// Bodies larger than this are neither decoded nor cached.
inline constexpr size_t MAX_ICON_BYTES = 2 * 1024 * 1024;
// Pictures wider or taller than this are refused before their pixels are made.
inline constexpr int MAX_ICON_SIDE = 2048;
inline constexpr size_t MAX_NAME = 100;
// The cache's own folder inside the data folder.
inline constexpr const char* CACHE_FOLDER = "promo_icons";

// The cache file's name, different for every address: a 128-bit hash of the whole
// address (32 hex digits), then "-" and the address's last path segment when that is
// a plain file name (letters, digits, ".", "-", "_", at most MAX_NAME, not "." or "..");
// otherwise "icon-" and the hash.
[[nodiscard]] std::string CacheName(std::string_view address);

// Whether the address's host is the machine itself (localhost, 127.x.x.x, ::1).
[[nodiscard]] bool IsLoopback(std::string_view address);

// A store package id: dot-separated words of letters, digits and "_", the first starting with a letter.
[[nodiscard]] bool IsPlainPackageId(std::string_view id);

// The picture in a PNG or JPEG body; nothing for anything else, for a body over
// MAX_ICON_BYTES and for a picture larger than MAX_ICON_SIDE.
[[nodiscard]] std::optional<engine::PixelData> Decode(std::string_view bytes);

}  // namespace PromoIcon

}  // namespace KestrelGame
