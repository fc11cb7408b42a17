// Feeds arbitrary bytes to the reader of the database's query answers, the way
// the leaderboard reads the top player, the rank list and the own record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "leaderboard/data/GameFirebaseConfig.h"
#include "leaderboard/data/LeaderConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto records = GameFirebaseConfig::ReadAnswer(text)) {
        // Whatever was read must write back out as records do.
        for (const LeaderConfig& record : *records) {
            const auto again = LeaderConfig::FromJson(record.ToJson());
            if (!again) __builtin_trap();
        }
    }
    return 0;
}
