// The script reader: any bytes give steps or a message, never a crash.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "platform/headless/Script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::string error;
    auto steps = platform::ParseScript(in, error, [](std::string_view name) { return name == "HomeScene"; });
    if (!steps && error.empty()) __builtin_trap();
    // A message quotes a bad line escaped: no control character reaches a terminal.
    for (char c : error)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) __builtin_trap();
    engine::ParseWholeNumber(std::string_view(reinterpret_cast<const char*>(data), size), UINT32_MAX);
    return 0;
}
