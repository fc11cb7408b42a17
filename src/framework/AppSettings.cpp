/*
 * Reads a JSON settings file into a fresh AppSettings and also hands out one instance shared by
 * the whole process. Load does not touch that shared instance: the caller gets a separate object
 * and has to store it in Current() for it to take effect. A key the file leaves out keeps the
 * default declared in the struct.
 */
#include "framework/AppSettings.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace KestrelGame {

AppSettings& AppSettings::Current() {
    static AppSettings settings;
    return settings;
}

std::optional<AppSettings> AppSettings::Load(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "the settings file cannot be read: " + path;
        return std::nullopt;
    }
    AppSettings s;
    try {
        const auto j = nlohmann::json::parse(in);
        if (!j.is_object()) throw std::runtime_error("not a JSON object");
        auto str = [&](const char* key, std::string& field) {
            if (j.contains(key)) field = j.at(key).get<std::string>();
        };
        // Both bounds are allowed: a windowWidth of 180 passes, 179 throws. The throw lands in the
        // catch below, so one bad number rejects the whole file.
        auto num = [&](const char* key, int& field, int lo, int hi) {
            if (!j.contains(key)) return;
            const int v = j.at(key).get<int>();
            if (v < lo || v > hi) throw std::runtime_error(std::string(key) + " is out of range");
            field = v;
        };
        // Names are checked before values are read, so a misspelt key fails the load instead of
        // silently leaving its default in place.
        for (auto it = j.begin(); it != j.end(); ++it) {
            static const char* const KNOWN[] = {
                "databaseUrl", "leaderboardTable", "geoEndpoint",        "socialEndpoint", "dataDir",
                "windowWidth", "windowHeight",     "httpTimeoutSeconds", "socialAppToken"};
            bool known = false;
            for (const char* k : KNOWN) known = known || it.key() == k;
            if (!known) throw std::runtime_error("unknown setting \"" + it.key() + "\"");
        }
        str("databaseUrl", s.databaseUrl);
        str("leaderboardTable", s.leaderboardTable);
        str("geoEndpoint", s.geoEndpoint);
        str("socialEndpoint", s.socialEndpoint);
        str("socialAppToken", s.socialAppToken);
        str("dataDir", s.dataDir);
        num("windowWidth", s.windowWidth, 180, 8192);
        num("windowHeight", s.windowHeight, 320, 8192);
        num("httpTimeoutSeconds", s.httpTimeoutSeconds, 1, 600);
    } catch (const std::exception& e) {
        error = "the settings file " + path + " is not usable: " + e.what();
        return std::nullopt;
    }
    return s;
}

}  // namespace KestrelGame
