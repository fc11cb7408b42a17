/*
 * Reads whole numbers strictly and escapes text for messages.
 */
#include "engine/CommandText.h"

#include <charconv>

namespace engine {

std::optional<uint64_t> ParseWholeNumber(std::string_view text, uint64_t max) {
    // 20 digits are enough for the largest uint64_t, 18446744073709551615; a 20-digit value above
    // it is reported by from_chars as out of range.
    if (text.empty() || text.size() > 20) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

std::string QuoteForMessage(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string quoted;
    std::size_t shown = 0;
    for (char c : text) {
        if (shown == MESSAGE_QUOTE_CHARS) {
            quoted += "...";
            break;
        }
        // Counts input characters, not output: a 0x1b byte counts once but is written as the four
        // characters \x1b, so the result can be longer than the limit.
        ++shown;
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            quoted += "\\\\";
        } else if (c == '\t') {
            quoted += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            quoted += "\\x";
            quoted += HEX[byte >> 4];
            quoted += HEX[byte & 0xf];
        } else {
            quoted += c;
        }
    }
    return quoted;
}

}  // namespace engine
