// The entry of a game to watch, as the database answers it: any text gives the replay's bytes
// or the reason in a player's words, never a crash; bytes given are the base64 of the entry's
// replay text.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "game/Replay.h"
#include "game/Watch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> bytes;
    const std::string why = watch::EntryReplay(answer, bytes);
    if (why.empty() == bytes.empty()) __builtin_trap();
    if (!bytes.empty() && bytes.size() > replay::MAX_BYTES + 3) __builtin_trap();
    return 0;
}
