#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Reads the database's REST event stream (text/event-stream) as it arrives, in pieces of
// any size: `event:` and `data:` lines, a blank line ending each event, `:` comments
// ignored, lines ending in LF, CRLF or CR.
namespace ornamoverify {

struct StreamEvent {
    std::string type;  // put, patch, keep-alive, cancel, auth_revoked, ...
    std::string data;  // the data lines, joined by line breaks
};

class EventReader {
public:
    // At most this many bytes of one event (the line in progress included); a stream
    // that sends more is broken off rather than held without bound.
    static constexpr size_t DEFAULT_MAX_EVENT_BYTES = 64u << 20;

    explicit EventReader(std::function<void(StreamEvent&&)> onEvent, size_t maxEventBytes = DEFAULT_MAX_EVENT_BYTES)
        : onEvent_(std::move(onEvent)), maxEventBytes_(maxEventBytes) {}

    // False once the stream has broken a limit; nothing more is read then.
    bool Feed(std::string_view bytes);
    [[nodiscard]] bool Broken() const { return broken_; }

private:
    void Line(std::string_view line);

    std::function<void(StreamEvent&&)> onEvent_;
    size_t maxEventBytes_;
    std::string line_;
    StreamEvent event_;
    bool hasData_ = false;
    bool lastWasCr_ = false;
    bool broken_ = false;
};

// What a `put` or `patch` event's data says: the path under the stream's node and its value.
struct Change {
    std::string path;
    nlohmann::json data;
};
// Nothing when the data is not {"path": "/...", "data": ...}.
[[nodiscard]] std::optional<Change> ReadChange(std::string_view data);

}  // namespace ornamoverify
