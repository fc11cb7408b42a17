#pragma once
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "online/KestrelApp.h"

namespace KestrelGame {

// The remote configuration record, node "Config" of the realtime database.
//
// Read field by field: a missing key leaves its field at 0 (MoreGame: absent);
// a key whose value is not a whole number that fits 32 bits (a text, a
// fraction, a huge number, null) is marked unreadable and takes its fallback.
// MoreGame keeps only its entries that are objects.
struct ConfigGame {
    // Answers larger than this are not read at all.
    static constexpr size_t MAX_ANSWER_BYTES = 256 * 1024;
    static constexpr size_t MAX_GAMES = 64;

    struct Field {
        int value = 0;
        bool unreadable = false;
    };

    Field Mode_Ads;
    Field Admob_Ads;
    Field Unity_Ads;
    Field Pause_Ads;
    Field Over_Ads;
    Field Replay_Ads;
    Field Time_Ads;
    Field Banner_Ads;
    Field Display_Ads;
    std::optional<std::vector<KestrelApp>> MoreGame;

    // Nothing when the text is not JSON, is null, is not an object or is too large.
    [[nodiscard]] static std::optional<ConfigGame> Parse(std::string_view text);
};

}  // namespace KestrelGame
