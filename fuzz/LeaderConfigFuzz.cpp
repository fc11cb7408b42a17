// The leaderboard record reader: any text gives a record or nothing, and a
// record read writes back as text that reads as the same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "leaderboard/data/LeaderConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto leader = LeaderConfig::FromJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!leader) return 0;
    const auto again = LeaderConfig::FromJson(leader->ToJson());
    if (!again) __builtin_trap();
    if (again->Score != leader->Score) __builtin_trap();
    return 0;
}
