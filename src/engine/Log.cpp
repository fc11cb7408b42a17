#include "engine/Log.h"

#include <cstdio>
#include <mutex>

namespace engine::Log {
namespace {
Sink& CurrentSink() {
    static Sink sink;
    return sink;
}

// Lines may come from an SDK's worker thread; one at a time keeps them whole
// and keeps the sink from being swapped under a writer.
std::mutex& LogMutex() {
    static std::mutex mutex;
    return mutex;
}

void Write(LogLevel level, std::string_view message) {
    const std::lock_guard lock(LogMutex());
    if (auto& sink = CurrentSink()) {
        sink(level, message);
        return;
    }
    const char* tag = level == LogLevel::Error ? "error" : level == LogLevel::Warning ? "warning" : "info";
    std::fprintf(stderr, "[%s] %.*s\n", tag, static_cast<int>(message.size()), message.data());
}
}  // namespace

void Info(std::string_view message) { Write(LogLevel::Info, message); }
void Warning(std::string_view message) { Write(LogLevel::Warning, message); }
void Error(std::string_view message) { Write(LogLevel::Error, message); }

Sink SetSink(Sink sink) {
    const std::lock_guard lock(LogMutex());
    Sink old = std::move(CurrentSink());
    CurrentSink() = std::move(sink);
    return old;
}
}  // namespace engine::Log
