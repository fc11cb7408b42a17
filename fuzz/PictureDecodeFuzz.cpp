// The picture decoder: any bytes give nothing or a picture within the size cap whose
// pixels fill it exactly.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/render/ImageDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto picture = platform::DecodeImage(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!picture) return 0;
    if (picture->width <= 0 || picture->height <= 0 || picture->width > platform::MAX_DECODED_SIDE ||
        picture->height > platform::MAX_DECODED_SIDE ||
        picture->pixels.size() != static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height))
        __builtin_trap();
    return 0;
}
