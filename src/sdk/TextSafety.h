#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Guards for text that comes from outside (the social network, the database) before it
// reaches the screen, an address or the log.
namespace sdk {

// Valid UTF-8: every malformed sequence (bad lead or continuation byte, overlong form,
// surrogate, above U+10FFFF) becomes U+FFFD; control characters become spaces.
[[nodiscard]] std::string SanitizeText(std::string_view text);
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
