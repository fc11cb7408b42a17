#pragma once
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "services/data/KestrelApp.h"

namespace KestrelGame {

// The remote configuration record, node "Config" of the realtime database.
//
// A missing key leaves its field at 0 (MoreGame: absent, as when it is null).
// The record is read whole or not at all: a key whose value is not a whole
// number that fits 32 bits (a text, a fraction, a huge number, null, a
// boolean), or a MoreGame that is not an array, makes the answer unreadable.
// MoreGame keeps only its entries that are objects.
struct ConfigGame {
    // Answers larger than this are not read at all.
    static constexpr size_t MAX_ANSWER_BYTES = 256 * 1024;
    static constexpr size_t MAX_GAMES = 64;

    int Mode_Ads = 0;
    int Admob_Ads = 0;
    int Unity_Ads = 0;
    int Pause_Ads = 0;
    int Over_Ads = 0;
    int Replay_Ads = 0;
    int Time_Ads = 0;
    int Banner_Ads = 0;
    int Display_Ads = 0;
    std::optional<std::vector<KestrelApp>> MoreGame;

    // Nothing when the text is not JSON, is null, is not an object, is too large or
    // holds a field of the wrong type.
    [[nodiscard]] static std::optional<ConfigGame> Parse(std::string_view text);
};

}  // namespace KestrelGame
