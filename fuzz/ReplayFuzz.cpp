// The replay reader: any bytes give a replay or a refusal with its reason, never a crash; a
// replay that is read writes back to the same bytes, and a short one plays to an outcome.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "game/Replay.h"
#include "game/ReplayPlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const replay::ReadResult r = replay::Read(bytes);
    if (!r.replay) {
        if (r.refusal == replay::Refusal::None || r.message.empty()) __builtin_trap();
        return 0;
    }
    if (replay::Write(*r.replay) != std::vector<uint8_t>(bytes.begin(), bytes.end())) __builtin_trap();
    // Playing is bounded by the frames; short ones are played whole.
    if (r.replay->Frames() <= 600) {
        const replay::Verdict v = replay::Verify(bytes);
        if (!v.whole && v.message.empty()) __builtin_trap();
    }
    return 0;
}
