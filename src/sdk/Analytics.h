#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sdk {

// Outcome of the analytics platform's dependency check.
enum class DependencyStatus { Available, UnavailableDisabled, UnavailableMissing, UnavailableOther };
[[nodiscard]] const char* StatusName(DependencyStatus status);

// What analytics has been told about the player and the visits it counts.
struct AnalyticsSettings {
    bool collectionEnabled = false;
    std::string userId;
    std::chrono::seconds minimumSessionDuration{0};
    std::chrono::seconds sessionTimeoutDuration{0};
    [[nodiscard]] bool operator==(const AnalyticsSettings&) const = default;
};

// The platform's analytics service: a dependency check, its settings, and named
// events with or without one integer parameter.
class Analytics {
public:
    using CheckCallback = std::function<void(DependencyStatus)>;

    virtual ~Analytics() = default;
    virtual void LogEvent(const std::string& name) = 0;
    virtual void LogEvent(const std::string& name, const std::string& param, int value) = 0;

    // Checks (and where it can, repairs) what analytics needs. `done` may run on a
    // worker thread, after the caller is gone, or never; it runs before this object
    // is destroyed or not at all.
    virtual void CheckAndFixDependenciesAsync(CheckCallback done) = 0;

    // Settings may be given from any thread.
    void SetAnalyticsCollectionEnabled(bool enabled);
    void SetUserId(const std::string& id);
    void SetMinimumSessionDuration(std::chrono::seconds duration);
    void SetSessionTimeoutDuration(std::chrono::seconds duration);
    [[nodiscard]] AnalyticsSettings Settings() const;

protected:
    // Called after every change, outside the lock, with the settings as they now are.
    virtual void OnSettingsChanged(const AnalyticsSettings&) {}

private:
    template <class F>
    void Change(F&& change);

    mutable std::mutex settingsMutex_;
    AnalyticsSettings settings_;
};

// The service in use; a do-nothing one until SetAnalytics installs another.
[[nodiscard]] Analytics& CurrentAnalytics();
// Installs a back end; null goes back to the do-nothing one.
void SetAnalytics(std::unique_ptr<Analytics> analytics);

// Desktop back end: one JSON line per event, appended to FILE_NAME in the data folder,
// and one line per settings change. Its dependency is that file: the check, run on a
// worker thread as on a phone, finds out whether the folder takes it.
// A write that fails is logged once and otherwise ignored: analytics never stops a game.
class FileAnalytics final : public Analytics {
public:
    static constexpr const char* FILE_NAME = "analytics.jsonl";

    explicit FileAnalytics(const std::string& dataDir);
    ~FileAnalytics() override;

    void LogEvent(const std::string& name) override;
    void LogEvent(const std::string& name, const std::string& param, int value) override;
    void CheckAndFixDependenciesAsync(CheckCallback done) override;

    // Empty when there is no data folder.
    [[nodiscard]] const std::string& Path() const { return path_; }
    // Waits for a check in progress.
    void WaitForCheck();

protected:
    void OnSettingsChanged(const AnalyticsSettings& settings) override;

private:
    void Append(const std::string& name, const std::string* param, int value);
    void WriteLine(const std::string& text);

    std::string path_;
    std::mutex fileMutex_;
    bool warned_ = false;
    std::thread check_;
};

// Test double: keeps every event in order; its dependency check succeeds, fails
// with `failStatus` or never completes, as `check` says, on a worker thread.
class RecordingAnalytics final : public Analytics {
public:
    enum class Check { Available, Fail, Never };
    struct Event {
        std::string name;
        bool hasParam = false;
        std::string param;
        int value = 0;
        [[nodiscard]] bool operator==(const Event&) const = default;
    };

    std::vector<Event> events;
    Check check = Check::Available;
    DependencyStatus failStatus = DependencyStatus::UnavailableMissing;

    ~RecordingAnalytics() override;

    void LogEvent(const std::string& name) override { events.push_back({name, false, {}, 0}); }
    void LogEvent(const std::string& name, const std::string& param, int value) override {
        events.push_back({name, true, param, value});
    }
    void CheckAndFixDependenciesAsync(CheckCallback done) override;

    // Waits until a started check has delivered its answer (at once for Never).
    void WaitForCheck();
    // Answers a check held by Never, late and on a worker thread, as a slow platform would.
    void CompleteHeld(DependencyStatus status);
    [[nodiscard]] int ChecksStarted() const { return checksStarted_; }

private:
    std::thread worker_;
    CheckCallback never_;  // kept, as a platform that never answers would keep it
    int checksStarted_ = 0;
};

}  // namespace sdk
