#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

// The engine's debug log, safe to write from any thread. Lines go to standard error unless a sink is set
// (tests set one to read what was logged).
enum class LogLevel { Info, Warning, Error };

namespace Log {
void Info(std::string_view message);
void Warning(std::string_view message);
void Error(std::string_view message);

// Text from outside the program (an answer body, a name or an address from a server, a
// device's name) made fit for a log line: valid UTF-8 (a malformed sequence becomes U+FFFD),
// every control character (C0, DEL, C1) a space, so nothing can end the line, forge another
// or reach the terminal as an escape sequence; the controls that override or isolate the
// direction of text (U+202A-U+202E, U+2066-U+2069) dropped, so that none turns the rest of
// the line around; at most MAX_OUTSIDE_BYTES bytes, cut between
// characters, "..." marking the cut.
inline constexpr size_t MAX_OUTSIDE_BYTES = 300;
[[nodiscard]] std::string Outside(std::string_view text);

using Sink = std::function<void(LogLevel, std::string_view)>;
// Replaces the sink; an empty sink restores standard error. Returns the old one.
Sink SetSink(Sink sink);
}  // namespace Log

}  // namespace engine
