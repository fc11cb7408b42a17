/*
 * Turns arbitrary bytes into well-formed UTF-8 without control or text-direction characters, and
 * counts or cuts such text by UTF-16 units or by code points. The functions that cut or take a
 * tail sanitize first, so their loops step from one sequence to the next without handling broken
 * input. The counting functions look only at lead bytes and expect well-formed text. The rest
 * checks ids and percent-encodes values. No state is kept between calls.
 */
#include "sdk/TextSafety.h"

#include <cstdint>

#include "engine/HttpRules.h"

namespace sdk {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
// Three bytes, but one code point and one UTF-16 unit, so both cutters set aside exactly one for
// it.
constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";
constexpr size_t MAX_ID_LENGTH = 64;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed sequence at text[i], or 0.
size_t SequenceLength(std::string_view text, size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return 1;
    size_t n = 0;
    uint32_t cp = 0;
    // C0 and C1 could only begin overlong forms, and anything above F4 would pass U+10FFFF, so
    // neither is accepted as a lead byte.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const auto cc = static_cast<unsigned char>(text[i + k]);
        if (!IsContinuation(cc)) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects overlong forms: E0 80 80 has the right shape but decodes to 0. Two-byte sequences
    // need no such test, since C2 80 already gives 0x80.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return n;
}

// The code point of the well-formed sequence of `n` bytes at text[i].
uint32_t Decode(std::string_view text, size_t i, size_t n) {
    // Checks nothing: `n` must come from SequenceLength at the same index and not be 0. E2 80 A6
    // gives 0x2, then 0x80, then 0x2026.
    const auto c = static_cast<unsigned char>(text[i]);
    if (n == 1) return c;
    uint32_t cp = c & (n == 2 ? 0x1Fu : n == 3 ? 0x0Fu : 0x07u);
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    return cp;
}

bool IsDirectionControl(uint32_t cp) { return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069); }

struct Range {
    uint32_t first, last;
};

// Characters that belong to the one before them: combining marks of the common scripts,
// the vowel signs of the Indic and South-East Asian scripts, joiners, variation selectors,
// emoji modifiers and tags.
constexpr Range EXTENDING[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C5},
    {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06DC}, {0x06DF, 0x06E4},
    {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0711, 0x0711}, {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x07EB, 0x07F3},
    {0x0816, 0x082D}, {0x0859, 0x085B}, {0x08D3, 0x08FF}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},
    {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EBC}, {0x0EC8, 0x0ECD}, {0x0F18, 0x0F19}, {0x0F71, 0x0F84}, {0x0F8D, 0x0FBC},
    {0x102B, 0x103E}, {0x1056, 0x1059}, {0x17B4, 0x17D3}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200C, 0x200D},
    {0x20D0, 0x20FF}, {0x302A, 0x302F}, {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFF9E, 0xFF9F},
    {0x1F3FB, 0x1F3FF}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
};

bool Extends(uint32_t cp) {
    // The Indic blocks share one layout: signs and the virama at the same places in each.
    if (cp >= 0x0900 && cp <= 0x0DFF) {
        // Each block is 128 code points long, so the low seven bits are the place within it:
        // U+093F and U+09BF both give 0x3F.
        const uint32_t at = cp & 0x7F;
        return at <= 0x03 || (at >= 0x3A && at <= 0x3C) || (at >= 0x3E && at <= 0x4F) || (at >= 0x55 && at <= 0x57) ||
               (at >= 0x62 && at <= 0x63);
    }
    for (const Range& r : EXTENDING)
        if (cp >= r.first && cp <= r.last) return true;
    return false;
}

// Conjoining jamo: a leading consonant takes the vowel and the final after it.
bool IsHangul(uint32_t cp) { return (cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0xAC00 && cp <= 0xD7A3); }
// Leading consonants are left out because they start a new syllable. IsHangul also covers
// precomposed syllables, so U+11A8 after U+AC00 stays attached.
bool IsHangulVowelOrFinal(uint32_t cp) { return cp >= 0x1160 && cp <= 0x11FF; }

}  // namespace

std::string SanitizeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t n = SequenceLength(text, i);
        if (n == 0) {
            // One mark stands for the whole broken run: E2 80 41 becomes a single replacement
            // followed by "A".
            out += REPLACEMENT;
            ++i;
            // The rest of a broken sequence goes with its lead byte.
            while (i < text.size() && IsContinuation(static_cast<unsigned char>(text[i]))) ++i;
            continue;
        }
        const uint32_t cp = Decode(text, i, n);
        // A space rather than nothing, so that words parted only by a line break or tab don't run
        // together.
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
            out += ' ';
        } else if (!IsDirectionControl(cp)) {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

size_t CountUtf16(std::string_view text) {
    size_t units = 0;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsContinuation(byte)) continue;
        // Four-byte sequences lie above U+FFFF and take a surrogate pair in UTF-16.
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

// The result, ellipsis included, never exceeds `maxUnits`, and characters that join are kept or
// dropped together.
std::string CutUtf16(std::string_view text, size_t maxUnits) {
    const std::string clean = SanitizeText(text);
    if (CountUtf16(clean) <= maxUnits) return clean;
    if (maxUnits == 0) return {};
    const size_t budget = maxUnits - 1;  // the ellipsis is one unit
    size_t units = 0;
    size_t end = 0;  // the last boundary within the budget
    uint32_t previous = 0;
    size_t regionalRun = 0;
    for (size_t i = 0; i < clean.size();) {
        const size_t n = SequenceLength(clean, i);
        const uint32_t cp = Decode(clean, i, n);
        // Two regional indicators make one flag. An odd run before this one means it completes a
        // pair; an even run means it starts a new flag.
        const bool regional = cp >= 0x1F1E6 && cp <= 0x1F1FF;
        const bool joins = i > 0 && (Extends(cp) || previous == 0x200D || (previous == '\r' && cp == '\n') ||
                                     (regional && regionalRun % 2 == 1) || (IsHangulVowelOrFinal(cp) && IsHangul(previous)));
        // Recorded before the units are added, so when this character overflows the budget the cut
        // falls in front of it. "abcde" with 3 units has a budget of 2, stops at "c" and gives
        // "ab…". If the first cluster is already too large, only the ellipsis remains.
        if (!joins) end = i;
        units += n == 4 ? 2 : 1;
        if (units > budget) break;
        regionalRun = regional ? regionalRun + 1 : 0;
        previous = cp;
        i += n;
        if (i == clean.size()) end = i;
    }
    std::string cut = clean.substr(0, end);
    while (!cut.empty() && cut.back() == ' ') cut.pop_back();
    return cut + std::string(ELLIPSIS);
}

size_t CountChars(std::string_view text) {
    size_t count = 0;
    for (char c : text)
        if (!IsContinuation(static_cast<unsigned char>(c))) ++count;
    return count;
}

// `from` counts code points of the sanitized text, so dropped direction controls don't count. At
// or past the end the result is empty.
std::string TailFrom(std::string_view text, size_t from) {
    const std::string clean = SanitizeText(text);
    size_t seen = 0;
    for (size_t i = 0; i < clean.size(); ++i) {
        if (IsContinuation(static_cast<unsigned char>(clean[i]))) continue;
        if (seen == from) return clean.substr(i);
        ++seen;
    }
    return {};
}

// Counts code points and cuts between any two of them, unlike CutUtf16, which keeps joined
// characters whole.
std::string CutText(std::string_view text, size_t maxChars) {
    const std::string clean = SanitizeText(text);
    if (CountChars(clean) <= maxChars) return clean;
    if (maxChars == 0) return {};
    size_t seen = 0;
    for (size_t i = 0; i < clean.size(); ++i) {
        if (IsContinuation(static_cast<unsigned char>(clean[i]))) continue;
        // Stops where one place is left for the ellipsis: with `maxChars` 3, "abcde" is cut before
        // "c".
        if (seen == maxChars - 1) {
            std::string cut = clean.substr(0, i);
            while (!cut.empty() && cut.back() == ' ') cut.pop_back();
            return cut + std::string(ELLIPSIS);
        }
        ++seen;
    }
    return clean;
}

bool IsPlainId(std::string_view id) {
    if (id.empty() || id.size() > MAX_ID_LENGTH) return false;
    for (char ch : id) {
        const auto c = static_cast<unsigned char>(ch);
        // Explicit ASCII ranges keep the answer independent of the locale, and every byte of a
        // multi-byte character fails.
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

std::string EncodePathSegment(std::string_view text) { return engine::http::PercentEncode(text); }

std::string EncodeFormValue(std::string_view text) { return engine::http::PercentEncode(text); }

}  // namespace sdk
