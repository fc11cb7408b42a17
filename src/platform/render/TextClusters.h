#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What a line of outside text is made of, for drawing it: the characters a
// reader sees as one (grapheme clusters), which of them are emoji, and which
// writing system a character belongs to.
namespace platform::text {

// The next code point of `text` from byte `at`, which moves past it; a
// malformed byte reads as U+FFFD and moves one byte.
[[nodiscard]] char32_t NextCodePoint(std::string_view text, size_t& at);

// The byte offsets where clusters begin, and the text's length last: a simple
// extended-grapheme segmentation. A cluster is a base character with the
// combining marks, variation selectors and skin-tone modifiers after it;
// characters joined by ZWJ stay one cluster, and regional indicators pair up
// into flags. `into` is cleared first (its room is kept).
void ClusterBounds(std::string_view text, std::vector<size_t>& into);

// Whether a cluster is shown as an emoji: it holds a pictograph of the emoji
// planes, a regional indicator, a keycap, an emoji variation selector or tags.
[[nodiscard]] bool IsEmojiCluster(std::string_view cluster);

// Characters a font need not have for a cluster to be drawn with it (joiners
// and variation selectors: the shaping takes them in).
[[nodiscard]] bool IsIgnorable(char32_t c);

// The four-letter script tag for shaping a character of a writing system whose
// letters change with their neighbours (Indic scripts, Thai, Lao, Tibetan,
// Myanmar, Khmer, Sinhala), or null for every other (shaped as one line of
// plain text, as the game's own face is).
[[nodiscard]] const char* ShapingScript(char32_t c);

// The longest run of whole clusters of `text` that, with an ellipsis "…" after
// it, fits `limit` by `width` (any callable taking a std::string and giving a
// width); the text itself when it fits whole. Spaces before the ellipsis go.
// Only the ellipsis when not even one cluster fits beside it.
inline constexpr const char* ELLIPSIS = "\xE2\x80\xA6";
template <class Width>
std::string FitToWidth(const std::string& text, int limit, Width&& width) {
    if (width(text) <= limit) return text;
    std::vector<size_t> bounds;
    ClusterBounds(text, bounds);
    auto cut = [&](size_t clusters) {
        size_t end = bounds[clusters];
        while (end > 0 && text[end - 1] == ' ') --end;
        return text.substr(0, end) + ELLIPSIS;
    };
    if (bounds.size() < 2) return ELLIPSIS;
    // The widths grow with the clusters taken: the largest count that fits.
    size_t lo = 0, hi = bounds.size() - 2;
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (width(cut(mid)) <= limit)
            lo = mid;
        else
            hi = mid - 1;
    }
    return cut(lo);
}

}  // namespace platform::text
