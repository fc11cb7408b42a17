// Feeds arbitrary bytes to the verifier's reader of the database's event stream, once
// whole and once in pieces of sizes the input picks: both must give the same events (or
// break off at the same point), no event beyond the limit, and every put or patch read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "EventReader.h"

namespace {

constexpr size_t LIMIT = 4096;

struct Run {
    std::vector<ornamoverify::StreamEvent> events;
    bool broken = false;
};

Run Read(std::string_view bytes, std::string_view pieces) {
    Run run;
    ornamoverify::EventReader reader([&](ornamoverify::StreamEvent&& e) { run.events.push_back(std::move(e)); }, LIMIT);
    size_t at = 0, p = 0;
    while (at < bytes.size()) {
        size_t n = pieces.empty() ? bytes.size() : 1 + static_cast<unsigned char>(pieces[p++ % pieces.size()]) % 64;
        n = std::min(n, bytes.size() - at);
        if (!reader.Feed(bytes.substr(at, n))) break;
        at += n;
    }
    run.broken = reader.Broken();
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t split = data[0] % 16;
    if (size < 1 + split) return 0;
    const std::string_view pieces(reinterpret_cast<const char*>(data) + 1, split);
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1 + split, size - 1 - split);
    const Run whole = Read(bytes, {});
    const Run cut = Read(bytes, pieces.empty() ? std::string_view("\x01") : pieces);
    if (whole.broken != cut.broken || whole.events.size() != cut.events.size()) __builtin_trap();
    for (size_t i = 0; i < whole.events.size(); ++i) {
        const auto& a = whole.events[i];
        const auto& b = cut.events[i];
        if (a.type != b.type || a.data != b.data) __builtin_trap();
        if (a.type.size() + a.data.size() > LIMIT) __builtin_trap();
        if (a.type == "put" || a.type == "patch") {
            if (auto change = ornamoverify::ReadChange(a.data))
                if (change->path.empty() || change->path.front() != '/') __builtin_trap();
        }
    }
    return 0;
}
