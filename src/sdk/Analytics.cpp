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
};

std::unique_ptr<Analytics>& Installed() {
    static std::unique_ptr<Analytics> installed = std::make_unique<SilentAnalytics>();
    return installed;
}

}  // namespace

Analytics& CurrentAnalytics() { return *Installed(); }

void SetAnalytics(std::unique_ptr<Analytics> analytics) {
    Installed() = analytics ? std::move(analytics) : std::make_unique<SilentAnalytics>();
}

FileAnalytics::FileAnalytics(const std::string& dataDir) {
    if (!dataDir.empty()) path_ = (std::filesystem::path(dataDir) / FILE_NAME).string();
}

void FileAnalytics::LogEvent(const std::string& name) { Append(name, nullptr, 0); }

void FileAnalytics::LogEvent(const std::string& name, const std::string& param, int value) {
    Append(name, &param, value);
}

void FileAnalytics::Append(const std::string& name, const std::string* param, int value) {
    bool written = false;
    try {
        if (!path_.empty()) {
            nlohmann::ordered_json line;
            line["event"] = name;
            if (param) {
                line["param"] = *param;
                line["value"] = value;
            }
            if (engine::Engine::Exists()) line["time"] = engine::Engine::Get().ClockNow();
            // Names come from game code, but a stray byte must not turn into an exception.
            const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            std::ofstream out(path_, std::ios::app | std::ios::binary);
            out << text << '\n';
            out.flush();
            written = static_cast<bool>(out);
        }
    } catch (const std::exception&) {
        written = false;
    }
    if (written || warned_) return;
    warned_ = true;
    engine::Log::Warning(path_.empty() ? "analytics: no data folder, events are dropped"
                                       : "analytics: cannot write " + path_ + ", events are dropped");
}

}  // namespace sdk
