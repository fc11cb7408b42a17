/*
 * Cuts an event stream into lines and gathers their fields into one event, which a blank line
 * hands to the callback. The unfinished line and event are kept between calls to Feed, so a piece
 * may end anywhere, even inside a CRLF. ReadChange is the next step, turning an event's data into
 * a path and a value.
 */
#include "EventReader.h"

namespace ornamoverify {

bool EventReader::Feed(std::string_view bytes) {
    if (broken_) return false;
    for (const char c : bytes) {
        if (c == '\n' && lastWasCr_) {  // the LF of a CRLF
            lastWasCr_ = false;
            continue;
        }
        lastWasCr_ = c == '\r';
        if (c == '\n' || c == '\r') {
            Line(line_);
            line_.clear();
            if (broken_) return false;
            continue;
        }
        line_ += c;
        // The one counts the line break that joins a data line to the one before.
        if (line_.size() + event_.data.size() + event_.type.size() + 1 > maxEventBytes_) {
            broken_ = true;
            line_.clear();
            event_ = {};
            return false;
        }
    }
    return true;
}

void EventReader::Line(std::string_view line) {
    if (line.empty()) {
        if (hasData_ || !event_.type.empty()) {
            // Moved out and reset before the callback runs, so the next event starts empty.
            StreamEvent done = std::move(event_);
            event_ = {};
            hasData_ = false;
            onEvent_(std::move(done));
        }
        return;
    }
    if (line.front() == ':') return;  // a comment
    const size_t colon = line.find(':');
    const std::string_view field = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (field == "event") {
        event_.type = std::string(value);
    } else if (field == "data") {
        // Tests the flag, not the text: an empty first data line still gets its line break.
        if (hasData_) event_.data += '\n';
        event_.data += value;
        hasData_ = true;
    }
    // id, retry and unknown fields say nothing this reader needs.
}

std::optional<Change> ReadChange(std::string_view data) {
    // Bad JSON gives a discarded value instead of an exception, and the object test below refuses
    // it.
    nlohmann::json parsed = nlohmann::json::parse(data, nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    auto path = parsed.find("path");
    auto value = parsed.find("data");
    if (path == parsed.end() || !path->is_string() || value == parsed.end()) return std::nullopt;
    Change change{path->get<std::string>(), std::move(*value)};
    if (change.path.empty() || change.path.front() != '/') return std::nullopt;
    return change;
}

}  // namespace ornamoverify
