#include "sdk/TextSafety.h"

#include <cstdint>

#include "engine/HttpRules.h"

namespace sdk {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";
constexpr size_t MAX_ID_LENGTH = 64;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed sequence at text[i], or 0.
size_t SequenceLength(std::string_view text, size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return 1;
    size_t n = 0;
    uint32_t cp = 0;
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
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return n;
}

}  // namespace

std::string SanitizeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t n = SequenceLength(text, i);
        if (n == 0) {
            out += REPLACEMENT;
            ++i;
            // The rest of a broken sequence goes with its lead byte.
            while (i < text.size() && IsContinuation(static_cast<unsigned char>(text[i]))) ++i;
            continue;
        }
        if (n == 1) {
            const auto c = static_cast<unsigned char>(text[i]);
            out += (c < 0x20 || c == 0x7F) ? ' ' : text[i];
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

size_t CountChars(std::string_view text) {
    size_t count = 0;
    for (char c : text)
        if (!IsContinuation(static_cast<unsigned char>(c))) ++count;
    return count;
}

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

std::string CutText(std::string_view text, size_t maxChars) {
    const std::string clean = SanitizeText(text);
    if (CountChars(clean) <= maxChars) return clean;
    if (maxChars == 0) return {};
    size_t seen = 0;
    for (size_t i = 0; i < clean.size(); ++i) {
        if (IsContinuation(static_cast<unsigned char>(clean[i]))) continue;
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
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

std::string EncodePathSegment(std::string_view text) { return engine::http::PercentEncode(text); }

std::string EncodeFormValue(std::string_view text) { return engine::http::PercentEncode(text); }

}  // namespace sdk
