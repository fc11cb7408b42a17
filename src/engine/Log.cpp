/*
 * Writes log lines to the current sink or to standard error, and cleans foreign text for them.
 * Info, Warning and Error all go through Write, which shares one mutex with SetSink, so a sink is
 * never replaced while it is being called. Outside is separate: Write does not clean its message,
 * so callers pass foreign text through Outside before building the line.
 */
#include "engine/Log.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace engine::Log {
namespace {
// Function-local statics here and in LogMutex are built at first use, so logging works during the
// start-up of other static objects too.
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
    // The lock is held while the sink runs and is not recursive, so a sink must neither log nor
    // call SetSink.
    const std::lock_guard lock(LogMutex());
    if (auto& sink = CurrentSink()) {
        sink(level, message);
        return;
    }
    const char* tag = level == LogLevel::Error ? "error" : level == LogLevel::Warning ? "warning" : "info";
    // The precision bounds the read, since a string_view need not end in a NUL.
    std::fprintf(stderr, "[%s] %.*s\n", tag, static_cast<int>(message.size()), message.data());
}
}  // namespace

// Decodes one character per turn, checks it, then appends a replacement or the original bytes. C3
// A9 gives cp = (3 << 6) | 0x29 = 0xE9 and is copied; C2 85 gives 0x85, a C1 control, and becomes
// a space.
std::string Outside(std::string_view text) {
    std::string out;
    // The 3 spare bytes are for the "..." that comes on top of the limit.
    out.reserve(std::min(text.size(), MAX_OUTSIDE_BYTES) + 3);
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // n stays 0 for a byte that cannot start a character (0x80-0xC1, 0xF5-0xFF), which makes
        // it invalid below.
        size_t n = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            n = 1;
            cp = c;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 2;
            cp = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            cp = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            cp = c & 0x07u;
        }
        bool valid = n > 0 && i + n <= text.size();
        for (size_t k = 1; valid && k < n; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            valid = (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        // Refuses overlong forms, values past U+10FFFF and surrogates: E0 80 8A would otherwise
        // decode to a line feed.
        if (valid && ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                      (cp >= 0xD800 && cp <= 0xDFFF)))
            valid = false;
        std::string_view piece;
        if (!valid) {
            piece = "\xEF\xBF\xBD";
            // Only the lead byte is skipped, so a valid character right after a broken sequence
            // survives.
            n = 1;
        } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
            piece = " ";
        } else if ((cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)) {
            // A direction override or isolate would turn the rest of the line around.
            piece = {};
        } else {
            piece = text.substr(i, n);
        }
        // Checked before appending, so a multi-byte character is never split.
        if (out.size() + piece.size() > MAX_OUTSIDE_BYTES) return out + "...";
        out += piece;
        i += n;
    }
    return out;
}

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
