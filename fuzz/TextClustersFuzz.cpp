// The clusters of outside text (names from the network) and its cut to a width:
// any bytes give bounds that start at 0, grow and end at the text's length, never
// inside a well-formed character; the cut is the text or a prefix of it ending at
// a cluster's end, with an ellipsis, within the width.
// Input: one byte of width limit, then the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/render/TextClusters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int limit = data[0] % 32;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<size_t> bounds;
    platform::text::ClusterBounds(text, bounds);
    if (bounds.empty() || bounds.back() != text.size()) __builtin_trap();
    if (!text.empty() && bounds.front() != 0) __builtin_trap();
    for (size_t i = 1; i < bounds.size(); ++i)
        if (bounds[i] <= bounds[i - 1]) __builtin_trap();
    // Every code point read lies inside one cluster.
    for (size_t at = 0, k = 0; at < text.size();) {
        while (k + 1 < bounds.size() && bounds[k + 1] <= at) ++k;
        platform::text::NextCodePoint(text, at);
        if (at > bounds[k + 1]) __builtin_trap();
    }
    // A width of one a cluster.
    const auto width = [](const std::string& s) {
        std::vector<size_t> b;
        platform::text::ClusterBounds(s, b);
        return static_cast<int>(b.size()) - 1;
    };
    const std::string shown = platform::text::FitToWidth(text, limit, width);
    const std::string ellipsis = platform::text::ELLIPSIS;
    // Whole (a text that is only an ellipsis may also be what nothing fitting leaves).
    if (shown == text) {
        if (width(text) > limit && text != ellipsis) __builtin_trap();
        return 0;
    }
    if (shown.size() < ellipsis.size() || shown.compare(shown.size() - ellipsis.size(), ellipsis.size(), ellipsis) != 0)
        __builtin_trap();
    const size_t kept = shown.size() - ellipsis.size();
    if (text.compare(0, kept, shown, 0, kept) != 0) __builtin_trap();
    bool atBound = kept == 0;
    for (size_t b : bounds) atBound = atBound || b == kept;
    // Spaces taken off before the ellipsis may end it inside the cluster a space began.
    if (!atBound && text[kept] != ' ') __builtin_trap();
    if (kept > 0 && width(shown) > limit) __builtin_trap();
    return 0;
}
