// The country lookup reader: any answer gives a non-empty code or nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/data/KestrelExecute.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto code =
        KestrelGame::KestrelExecute::ReadCountryCode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (code && code->empty()) __builtin_trap();
    return 0;
}
