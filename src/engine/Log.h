#pragma once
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

using Sink = std::function<void(LogLevel, std::string_view)>;
// Replaces the sink; an empty sink restores standard error. Returns the old one.
Sink SetSink(Sink sink);
}  // namespace Log

}  // namespace engine
