#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/Log.h"

namespace support {

struct LogLine {
    engine::LogLevel level;
    std::string text;
};

// Takes every log line while alive, so tests can read what was logged and keep
// it out of the test output; the sink that was there before comes back after.
class LogCapture {
public:
    LogCapture()
        : old(engine::Log::SetSink([this](engine::LogLevel level, std::string_view text) {
              lines.push_back({level, std::string(text)});
          })) {}
    ~LogCapture() { engine::Log::SetSink(std::move(old)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    [[nodiscard]] const std::vector<LogLine>& Lines() const { return lines; }

    [[nodiscard]] int Count(engine::LogLevel level) const {
        int count = 0;
        for (const LogLine& line : lines) count += line.level == level ? 1 : 0;
        return count;
    }

    // The texts of one level, in the order they were logged.
    [[nodiscard]] std::vector<std::string> Texts(engine::LogLevel level) const {
        std::vector<std::string> texts;
        for (const LogLine& line : lines)
            if (line.level == level) texts.push_back(line.text);
        return texts;
    }

private:
    // Declared before `old`: the sink set in the constructor writes here.
    std::vector<LogLine> lines;
    engine::Log::Sink old;
};

}  // namespace support
