#pragma once
#include <memory>
#include <string>
#include <vector>

namespace sdk {

// The platform's analytics service: named events, with or without one integer parameter.
class Analytics {
public:
    virtual ~Analytics() = default;
    virtual void LogEvent(const std::string& name) = 0;
    virtual void LogEvent(const std::string& name, const std::string& param, int value) = 0;
};

// The service in use; a do-nothing one until SetAnalytics installs another.
[[nodiscard]] Analytics& CurrentAnalytics();
// Installs a back end; null goes back to the do-nothing one.
void SetAnalytics(std::unique_ptr<Analytics> analytics);

// Desktop back end: one JSON line per event, appended to FILE_NAME in the data folder.
// A write that fails is logged once and otherwise ignored: analytics never stops a game.
class FileAnalytics final : public Analytics {
public:
    static constexpr const char* FILE_NAME = "analytics.jsonl";

    explicit FileAnalytics(const std::string& dataDir);

    void LogEvent(const std::string& name) override;
    void LogEvent(const std::string& name, const std::string& param, int value) override;

    // Empty when there is no data folder.
    [[nodiscard]] const std::string& Path() const { return path_; }

private:
    void Append(const std::string& name, const std::string* param, int value);

    std::string path_;
    bool warned_ = false;
};

// Test double: keeps every event in order.
class RecordingAnalytics final : public Analytics {
public:
    struct Event {
        std::string name;
        bool hasParam = false;
        std::string param;
        int value = 0;
        [[nodiscard]] bool operator==(const Event&) const = default;
    };

    std::vector<Event> events;

    void LogEvent(const std::string& name) override { events.push_back({name, false, {}, 0}); }
    void LogEvent(const std::string& name, const std::string& param, int value) override {
        events.push_back({name, true, param, value});
    }
};

}  // namespace sdk
