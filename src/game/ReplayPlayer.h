#pragma once
// Plays a replay again: the game's rules on a game screen of their own, with no
// window, sound or network, as fast as the machine goes. It runs an engine of
// its own, so no other engine may be running meanwhile.
#include <cstdint>
#include <span>
#include <string>

#include "game/Replay.h"

namespace replay {

struct Verdict {
    bool whole = false;             // intact, and it plays to what it claims
    Refusal refusal = Refusal::None;
    std::string message;            // why it is refused
    Outcome outcome;                // what playing it gave (nothing when it could not be read)
    uint64_t frames = 0;
    double seconds = 0.0;           // of game clock
    uint32_t version = 0;           // of the rules it names
};

// Plays `r` to its last frame (or its game's end) and tells how the game ended up.
[[nodiscard]] Outcome Play(const Replay& r);
// Reads, checks and plays bytes of outside origin.
[[nodiscard]] Verdict Verify(std::span<const uint8_t> bytes);
// One line of JSON: score, level, rows, frames, seconds, version (and over).
[[nodiscard]] std::string VerdictJson(const Verdict& v);

}  // namespace replay
