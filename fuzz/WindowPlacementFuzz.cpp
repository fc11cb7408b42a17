// The remembered window placement is read from a file anyone may have edited.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/WindowPlacement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto p = engine::ParseWindowPlacement(text)) {
        // What is accepted must come back the same after a round trip.
        const auto again = engine::ParseWindowPlacement(engine::FormatWindowPlacement(*p));
        if (!again || !(*again == *p)) __builtin_trap();
        (void)engine::DisplayHoldingTitle(*p, {{0, 0, 1920, 1080}, {-1280, -200, 1280, 1024}});
    }
    return 0;
}
