// The "Items" list reader: any text gives a list of records or an exception
// of the documented kind.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "framework/JsonHelper.h"
#include "leaderboard/data/LeaderConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const auto items =
            JsonHelper::FromJson<LeaderConfig>(std::string_view(reinterpret_cast<const char*>(data), size));
        const auto again = JsonHelper::FromJson<LeaderConfig>(JsonHelper::ToJson(items));
        if (again.size() != items.size()) __builtin_trap();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
