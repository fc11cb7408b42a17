/*
 * Splits UTF-8 text into the units a reader sees as one character, and sorts code points by
 * ranges. NextCodePoint is the shared decoder: ClusterBounds and IsEmojiCluster walk their text
 * through it, and because every call moves at least one byte on, their loops also end on malformed
 * input. ClusterBounds decides from a code point, the one before it and a count of regional
 * indicators whether a new cluster starts. Nothing is kept between calls.
 */
#include "platform/render/TextClusters.h"

namespace platform::text {

namespace {

struct Range {
    char32_t first, last;
};

bool In(char32_t c, const Range* ranges, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (c >= ranges[i].first && c <= ranges[i].last) return true;
    return false;
}

// Combining marks and the vowel signs that join the letter before them.
constexpr Range MARKS[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0711, 0x0711},
    {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x0E31, 0x0E31}, {0x0E33, 0x0E3A}, {0x0E47, 0x0E4E},
    {0x0EB1, 0x0EB1}, {0x0EB3, 0x0EBC}, {0x0EC8, 0x0ECE}, {0x0F18, 0x0F19}, {0x0F35, 0x0F35},
    {0x0F37, 0x0F37}, {0x0F39, 0x0F39}, {0x0F71, 0x0F84}, {0x0F86, 0x0F87}, {0x0F8D, 0x0FBC},
    {0x102B, 0x103E}, {0x1056, 0x1059}, {0x17B4, 0x17D3}, {0x17DD, 0x17DD}, {0x1AB0, 0x1AFF},
    {0x1DC0, 0x1DFF}, {0x200C, 0x200C}, {0x20D0, 0x20FF}, {0x302A, 0x302F}, {0x3099, 0x309A},
    {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0x1F3FB, 0x1F3FF}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
};

// Whether `c` belongs to the character before it: a mark above, or of the
// Indic blocks (U+0900 to U+0DFF, 128 each, laid out alike) one of the signs
// and dependent vowels at the same places in every block.
bool IsExtend(char32_t c) {
    // The low seven bits are the place within a block: U+093F and U+09BF both give 0x3F, so both
    // extend. This range is settled here and never looked up in MARKS.
    if (c >= 0x0900 && c <= 0x0DFF) {
        const unsigned at = static_cast<unsigned>(c) & 0x7F;
        return at <= 0x03 || (at >= 0x3A && at <= 0x3C) || (at >= 0x3E && at <= 0x4F) || (at >= 0x51 && at <= 0x57) ||
               at == 0x62 || at == 0x63;
    }
    return In(c, MARKS, sizeof MARKS / sizeof MARKS[0]);
}

constexpr char32_t ZWJ = 0x200D;

bool IsRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

}  // namespace

// `at` must be below the text's length, as the lead byte is read unchecked. The bytes E2 82 AC
// give 0x2, then 0x82, then 0x20AC, and `at` moves by 3.
char32_t NextCodePoint(std::string_view text, size_t& at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    int extra = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    // C0, C1 and F5 to FF begin no valid sequence, and 80 to BF only continue one; they all end in
    // the last branch.
    if (lead >= 0xC2 && lead <= 0xDF)
        extra = 1, c = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        extra = 2, c = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        extra = 3, c = lead & 0x07;
    else {
        ++at;
        return 0xFFFD;
    }
    for (int i = 1; i <= extra; ++i) {
        // The length is tested first, so a sequence cut off at the end is not read past. Skipping
        // just the lead keeps what follows: E2 41 reads as U+FFFD, then "A".
        if (at + i >= text.size() || (byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return 0xFFFD;
        }
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and what lies past the last plane.
    const char32_t least = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
    if (c < least || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        ++at;
        return 0xFFFD;
    }
    at += static_cast<size_t>(extra) + 1;
    return c;
}

void ClusterBounds(std::string_view text, std::vector<size_t>& into) {
    into.clear();
    size_t at = 0;
    char32_t previous = 0;
    bool any = false;
    int regional = 0;  // regional indicators in a row so far
    while (at < text.size()) {
        const size_t start = at;
        const char32_t c = NextCodePoint(text, at);
        // `any` makes a mark at the very start open a cluster of its own.
        bool joins = any && (IsExtend(c) || c == ZWJ || previous == ZWJ);
        if (IsRegionalIndicator(c)) {
            // Replaces the value above: an indicator joins only when an odd number stand before
            // it. Four in a row see counts 0, 1, 2 and 3, so the second and fourth join and
            // clusters begin at bytes 0 and 8.
            joins = any && IsRegionalIndicator(previous) && regional % 2 == 1;
            ++regional;
        } else {
            regional = 0;
        }
        if (!joins) into.push_back(start);
        any = true;
        previous = c;
    }
    // Cluster i thus spans into[i] to into[i + 1]; empty text gives the single entry 0.
    into.push_back(text.size());
}

bool IsEmojiCluster(std::string_view cluster) {
    size_t at = 0;
    while (at < cluster.size()) {
        const char32_t c = NextCodePoint(cluster, at);
        // The first range also holds the regional indicators and skin tones. A plain digit matches
        // nothing here; followed by U+20E3 it does.
        if ((c >= 0x1F000 && c <= 0x1FAFF) || c == 0xFE0F || c == 0x20E3 || (c >= 0xE0020 && c <= 0xE007F))
            return true;
    }
    return false;
}

bool IsIgnorable(char32_t c) { return c == 0x200C || c == ZWJ || (c >= 0xFE00 && c <= 0xFE0F); }

const char* ShapingScript(char32_t c) {
    struct Script {
        char32_t first, last;
        const char* tag;
    };
    static constexpr Script SCRIPTS[] = {
        {0x0900, 0x097F, "Deva"}, {0x0980, 0x09FF, "Beng"}, {0x0A00, 0x0A7F, "Guru"}, {0x0A80, 0x0AFF, "Gujr"},
        {0x0B00, 0x0B7F, "Orya"}, {0x0B80, 0x0BFF, "Taml"}, {0x0C00, 0x0C7F, "Telu"}, {0x0C80, 0x0CFF, "Knda"},
        {0x0D00, 0x0D7F, "Mlym"}, {0x0D80, 0x0DFF, "Sinh"}, {0x0E00, 0x0E7F, "Thai"}, {0x0E80, 0x0EFF, "Laoo"},
        {0x0F00, 0x0FFF, "Tibt"}, {0x1000, 0x109F, "Mymr"}, {0x1780, 0x17FF, "Khmr"}, {0xA8E0, 0xA8FF, "Deva"},
    };
    // The ranges do not overlap, so their order does not affect the result.
    for (const Script& s : SCRIPTS)
        if (c >= s.first && c <= s.last) return s.tag;
    return nullptr;
}

}  // namespace platform::text
