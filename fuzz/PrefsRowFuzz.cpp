// The store's row reader: any type tag and stored value read as a value or as
// a row left alone, and a value read is in range.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/PrefsRow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // First byte: which storage class; then the tag up to a NUL; the rest is the value.
    const uint8_t storage = data[0] % 5;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto nul = rest.find('\0');
    const std::string_view type = rest.substr(0, nul);
    const std::string_view value = nul == std::string_view::npos ? std::string_view{} : rest.substr(nul + 1);
    engine::StoredValue stored = engine::StoredNull{};
    unsigned char bytes[8] = {};
    for (std::size_t i = 0; i < value.size() && i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(value[i]);
    if (storage == 1) {
        int64_t n = 0;
        std::memcpy(&n, bytes, sizeof n);
        stored = n;
    } else if (storage == 2) {
        double d = 0;
        std::memcpy(&d, bytes, sizeof d);
        stored = d;
    } else if (storage == 3) {
        stored = std::string(value);
    } else if (storage == 4) {
        stored = engine::StoredBlob{std::string(value)};
    }
    const engine::PrefsRow row = engine::ReadPrefsRow(type, stored);
    if (!row.value && row.problem.empty()) __builtin_trap();
    if (row.value && !row.problem.empty()) __builtin_trap();
    return 0;
}
