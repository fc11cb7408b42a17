#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Words of a command line or a script line, read strictly and quoted safely.
namespace engine {

// How much of a bad line an error message shows.
inline constexpr std::size_t MESSAGE_QUOTE_CHARS = 80;

// A plain decimal whole number from 0 to `max`: digits only, no sign, no
// spaces, no other base. Nothing otherwise.
std::optional<uint64_t> ParseWholeNumber(std::string_view text, uint64_t max);

// At most MESSAGE_QUOTE_CHARS characters of `text` for a message, with
// control characters written as escapes so that they never reach a terminal.
std::string QuoteForMessage(std::string_view text);

}  // namespace engine
