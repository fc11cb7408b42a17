#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Guards for text that comes from outside (the social network, the database) before it
// reaches the screen, an address or the log.
namespace sdk {

// Valid UTF-8: every malformed sequence (bad lead or continuation byte, overlong form,
// surrogate, above U+10FFFF) becomes U+FFFD; control characters (C0, DEL and C1) become
// spaces; the controls that override or isolate the direction of text (U+202A-U+202E,
// U+2066-U+2069) are dropped, so that no name turns the text around it. Letters of
// right-to-left scripts stay as they are.
[[nodiscard]] std::string SanitizeText(std::string_view text);
// Valid text (SanitizeText) of at most `maxUnits` UTF-16 code units, the measure of the
// database's rules; a cut falls between characters, and never inside a cluster the eye
// reads as one character (a letter and its combining marks, an emoji sequence joined by
// ZWJ or with a modifier or variation selector, a flag); an ellipsis marks it.
[[nodiscard]] std::string CutUtf16(std::string_view text, size_t maxUnits);
// Number of UTF-16 code units of valid UTF-8 text.
[[nodiscard]] size_t CountUtf16(std::string_view text);
// At most `maxChars` code points of valid text; an ellipsis marks a cut.
[[nodiscard]] std::string CutText(std::string_view text, size_t maxChars);
// Number of code points of valid UTF-8 text.
[[nodiscard]] size_t CountChars(std::string_view text);
// The text from code point `from` on (empty when it is shorter).
[[nodiscard]] std::string TailFrom(std::string_view text, size_t from);

// A social id fit for an address: 1 to 64 ASCII letters and digits.
[[nodiscard]] bool IsPlainId(std::string_view id);
// Percent-encodes everything but unreserved characters, so the text stays one path segment.
[[nodiscard]] std::string EncodePathSegment(std::string_view text);
// Percent-encodes a form or query value.
[[nodiscard]] std::string EncodeFormValue(std::string_view text);

}  // namespace sdk
