/*
 * Holds the analytics in use and its implementations: a silent default, one that appends JSON
 * lines to a file, and one whose dependency check can be steered or held back. Setting changes
 * pass through one locked helper, which then hands a copy to the implementation's hook. The file
 * version writes settings and events through the same locked writer. Dependency checks may answer
 * on a worker thread, which is joined before another starts and before its owner is destroyed.
 */
#include "sdk/Analytics.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/Log.h"

namespace sdk {

namespace {

class SilentAnalytics final : public Analytics {
public:
    void LogEvent(const std::string&) override {}
    void LogEvent(const std::string&, const std::string&, int) override {}
    // Nothing to depend on.
    void CheckAndFixDependenciesAsync(CheckCallback done) override {
        // Answers on the calling thread, before this call returns, unlike the implementations that
        // start a worker.
        if (done) done(DependencyStatus::Available);
    }
};

// Created on first use and never left null, since SetAnalytics replaces a null argument with the
// silent version; CurrentAnalytics relies on that when it dereferences.
std::unique_ptr<Analytics>& Installed() {
    static std::unique_ptr<Analytics> installed = std::make_unique<SilentAnalytics>();
    return installed;
}

}  // namespace

const char* StatusName(DependencyStatus status) {
    switch (status) {
        case DependencyStatus::Available:
            return "Available";
        case DependencyStatus::UnavailableDisabled:
            return "UnavailableDisabled";
        case DependencyStatus::UnavailableMissing:
            return "UnavailableMissing";
        case DependencyStatus::UnavailableOther:
            break;
    }
    return "UnavailableOther";
}

// The hook gets a copy after the lock is released, so slow work in it, such as writing a file,
// does not block Settings(). Changes made at once on two threads may therefore reach the hook in
// either order.
template <class F>
void Analytics::Change(F&& change) {
    AnalyticsSettings now;
    {
        const std::lock_guard lock(settingsMutex_);
        change(settings_);
        now = settings_;
    }
    OnSettingsChanged(now);
}

void Analytics::SetAnalyticsCollectionEnabled(bool enabled) {
    Change([&](AnalyticsSettings& s) { s.collectionEnabled = enabled; });
}
void Analytics::SetUserId(const std::string& id) {
    Change([&](AnalyticsSettings& s) { s.userId = id; });
}
void Analytics::SetMinimumSessionDuration(std::chrono::seconds duration) {
    Change([&](AnalyticsSettings& s) { s.minimumSessionDuration = duration; });
}
void Analytics::SetSessionTimeoutDuration(std::chrono::seconds duration) {
    Change([&](AnalyticsSettings& s) { s.sessionTimeoutDuration = duration; });
}
AnalyticsSettings Analytics::Settings() const {
    const std::lock_guard lock(settingsMutex_);
    return settings_;
}

Analytics& CurrentAnalytics() { return *Installed(); }

void SetAnalytics(std::unique_ptr<Analytics> analytics) {
    // The assignment destroys the previous object, so references taken from CurrentAnalytics
    // earlier must no longer be used.
    Installed() = analytics ? std::move(analytics) : std::make_unique<SilentAnalytics>();
}

FileAnalytics::FileAnalytics(const std::string& dataDir) {
    // An empty folder leaves `path_` empty, which the other methods read as having no file.
    if (!dataDir.empty()) path_ = (std::filesystem::path(dataDir) / FILE_NAME).string();
}

// The worker uses this object's path and mutex, and destroying a std::thread that is still
// joinable ends the program.
FileAnalytics::~FileAnalytics() { WaitForCheck(); }

void FileAnalytics::WaitForCheck() {
    if (check_.joinable()) check_.join();
}

void FileAnalytics::CheckAndFixDependenciesAsync(CheckCallback done) {
    // Blocks until an earlier check, callback included, has finished. For that reason the callback
    // must not start another check on this object: the worker would be joining itself.
    WaitForCheck();
    check_ = std::thread([this, done = std::move(done)] {
        bool usable = false;
        if (!path_.empty()) {
            const std::lock_guard lock(fileMutex_);
            // Opening for append makes the file when it is missing: the one repair there is.
            std::ofstream out(path_, std::ios::app | std::ios::binary);
            usable = static_cast<bool>(out);
        }
        // The file lock is already released here. A callback that changes settings ends up in
        // WriteLine on this same thread, which takes that lock again.
        if (done)
            done(usable          ? DependencyStatus::Available
                 : path_.empty() ? DependencyStatus::UnavailableMissing
                                 : DependencyStatus::UnavailableOther);
    });
}

void FileAnalytics::OnSettingsChanged(const AnalyticsSettings& s) {
    if (path_.empty()) return;
    nlohmann::ordered_json line;
    line["settings"] = {{"collectionEnabled", s.collectionEnabled},
                        {"userId", s.userId},
                        {"minimumSessionDuration", s.minimumSessionDuration.count()},
                        {"sessionTimeoutDuration", s.sessionTimeoutDuration.count()}};
    WriteLine(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void FileAnalytics::LogEvent(const std::string& name) { Append(name, nullptr, 0); }

void FileAnalytics::LogEvent(const std::string& name, const std::string& param, int value) {
    Append(name, &param, value);
}

void FileAnalytics::Append(const std::string& name, const std::string* param, int value) {
    nlohmann::ordered_json line;
    line["event"] = name;
    // A null pointer marks an event without a parameter, so an empty name or a value of 0 is still
    // written.
    if (param) {
        line["param"] = *param;
        line["value"] = value;
    }
    if (engine::Engine::Exists()) line["time"] = engine::Engine::Get().ClockNow();
    // Names come from game code, but a stray byte must not turn into an exception.
    WriteLine(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void FileAnalytics::WriteLine(const std::string& text) {
    const std::lock_guard lock(fileMutex_);
    bool written = false;
    try {
        if (!path_.empty()) {
            std::ofstream out(path_, std::ios::app | std::ios::binary);
            out << text << '\n';
            // Flushing before the test brings out write errors that buffering would otherwise hide
            // until the stream closes.
            out.flush();
            written = static_cast<bool>(out);
        }
    } catch (const std::exception&) {
        written = false;
    }
    // One warning per object: later failures are silent, though each line is still attempted.
    if (written || warned_) return;
    warned_ = true;
    engine::Log::Warning(path_.empty() ? "analytics: no data folder, events are dropped"
                                       : "analytics: cannot write " + path_ + ", events are dropped");
}

RecordingAnalytics::~RecordingAnalytics() { WaitForCheck(); }

void RecordingAnalytics::WaitForCheck() {
    if (worker_.joinable()) worker_.join();
}

void RecordingAnalytics::CompleteHeld(DependencyStatus status) {
    WaitForCheck();
    worker_ = std::thread([status, done = std::move(never_)] {
        if (done) done(status);
    });
    // A moved-from std::function has an unspecified value; clearing it makes a second call deliver
    // nothing.
    never_ = nullptr;
}

void RecordingAnalytics::CheckAndFixDependenciesAsync(CheckCallback done) {
    WaitForCheck();
    ++checksStarted_;
    if (check == Check::Never) {
        // Kept until CompleteHeld hands it to a worker; another check in this mode replaces it.
        never_ = std::move(done);
        return;
    }
    // Chosen before the thread starts, so the worker reads no members and later changes to `check`
    // or `failStatus` do not affect it.
    const DependencyStatus status = check == Check::Available ? DependencyStatus::Available : failStatus;
    worker_ = std::thread([status, done = std::move(done)] {
        if (done) done(status);
    });
}

}  // namespace sdk
