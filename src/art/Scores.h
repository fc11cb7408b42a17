#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "art/ScoreWriter.h"

// The two music loops' scores, written out once when first asked for.
namespace art::score {

// A score written out: its notes in the order written (the order they are
// summed in, so every run adds the same floats the same way) and by start.
struct Score {
    int64_t frames = 0;
    std::vector<Note> notes;
    std::vector<size_t> byStart;
    float scale = 0.0f;
};

// Throws std::invalid_argument for a name it does not know.
[[nodiscard]] const Score& ScoreOf(std::string_view name);

// The scores, each written into a loop of its length.
void WriteBackground(ScoreWriter& c);  // "background": 84 BPM, 16 bars
void WriteGameLoop(ScoreWriter& c);    // "m_game_bg": 140 BPM, 24 bars

}  // namespace art::score
