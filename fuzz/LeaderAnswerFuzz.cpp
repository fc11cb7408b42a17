// Feeds arbitrary bytes to the reader of the database's query answers, the way
// the leaderboard reads the top player, the rank list and the own record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "leaderboard/data/GameFirebaseConfig.h"
#include "leaderboard/data/LeaderConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> keys;
    if (auto records = GameFirebaseConfig::ReadAnswer(text, nullptr, &keys)) {
        // Every record read has its key, as the own-record lookup matches them.
        if (keys.size() != records->size()) __builtin_trap();
        // Whatever was read must write back out as records do, its name fitted to the rules.
        for (const LeaderConfig& record : *records) {
            const auto again = LeaderConfig::FromJson(record.ToJson());
            if (!again) __builtin_trap();
            const std::string fitted = LeaderConfig::FitName(record.UserName);
            if (LeaderConfig::FitName(fitted) != fitted) __builtin_trap();
        }
    }
    return 0;
}
