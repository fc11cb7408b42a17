// The promotion icon's outside input: the downloaded bytes decode to a picture
// within the size limits or to nothing; the address gives a safe cache name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "services/data/PromoIcon.h"

namespace PromoIcon = KestrelGame::PromoIcon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto px = PromoIcon::Decode(bytes)) {
        if (px->width <= 0 || px->height <= 0 || px->width > PromoIcon::MAX_ICON_SIDE ||
            px->height > PromoIcon::MAX_ICON_SIDE ||
            px->pixels.size() != static_cast<size_t>(px->width) * static_cast<size_t>(px->height))
            __builtin_trap();
    }
    // The same bytes read as an icon address.
    // 32 hex digits of hash, "-", then a segment of at most MAX_NAME.
    const std::string name = PromoIcon::CacheName(bytes);
    if (name.empty() || name == "." || name == ".." || name.size() > 33 + PromoIcon::MAX_NAME ||
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_") !=
            std::string::npos)
        __builtin_trap();
    (void)PromoIcon::IsLoopback(bytes);
    (void)PromoIcon::IsPlainPackageId(bytes);
    return 0;
}
