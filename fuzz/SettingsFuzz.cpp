// The settings reader: any text gives settings in range or a message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/AppSettings.h"

// Parses the input once as settings text; a refusal ends the run normally, while accepted settings
// with a window side or timeout out of bounds trap.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto settings = KestrelGame::AppSettings::Parse(std::string_view(reinterpret_cast<const char*>(data), size), error);
    if (!settings) return 0;
    // Both ends are allowed: a width of 180 passes, 179 traps.
    if (settings->windowWidth < 180 || settings->windowWidth > 8192 || settings->windowHeight < 320 ||
        settings->windowHeight > 8192 || settings->httpTimeoutSeconds < 1 || settings->httpTimeoutSeconds > 600)
        __builtin_trap();
    return 0;
}
