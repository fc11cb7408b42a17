#include "framework/AppSettings.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

namespace KestrelGame {
namespace {

// Settings files are small; anything larger is not one.
constexpr std::size_t MAX_SETTINGS_BYTES = 1024 * 1024;

void ReadText(const nlohmann::json& j, const char* key, std::string& field) {
    auto it = j.find(key);
    if (it == j.end()) return;
    if (!it->is_string()) throw std::runtime_error(std::string(key) + " is not a text");
    field = it->get<std::string>();
}

// The JSON type and range are checked on the number as written, before it is
// narrowed: 2^32 + 450, 450.9 and true are not window widths.
void ReadWhole(const nlohmann::json& j, const char* key, int& field, int lo, int hi) {
    auto it = j.find(key);
    if (it == j.end()) return;
    const auto range = " is not a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
    if (!it->is_number_integer()) throw std::runtime_error(std::string(key) + range);
    bool inRange = false;
    if (it->is_number_unsigned()) {
        const auto v = it->get<uint64_t>();
        inRange = v >= static_cast<uint64_t>(std::max(lo, 0)) && v <= static_cast<uint64_t>(hi);
    } else {
        const auto v = it->get<int64_t>();
        inRange = v >= lo && v <= hi;
    }
    if (!inRange) throw std::runtime_error(std::string(key) + range);
    field = static_cast<int>(it->get<int64_t>());
}

// Line and column (from 1) of the byte at `offset` of `text`.
std::string LineAndColumn(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++column;  // a character, not the middle of one
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The line where a key is written first, for a complaint about its value.
std::string WhereKey(std::string_view text, const std::string& key) {
    const std::size_t at = text.find(nlohmann::json(key).dump());
    if (at == std::string_view::npos) return {};
    const std::string where = LineAndColumn(text, at);
    return where.substr(0, where.find(',')) + ": ";
}

}  // namespace

AppSettings& AppSettings::Current() {
    static AppSettings settings;
    return settings;
}

std::optional<AppSettings> AppSettings::Parse(std::string_view text, std::string& error) {
    AppSettings s;
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error& e) {
        // The parser's own words name its grammar; a person wants the place and what to look for.
        // Its byte count is one past the character it stopped at.
        const std::size_t at = e.byte > 0 ? static_cast<std::size_t>(e.byte) - 1 : 0;
        error = at >= text.size() ? "the text ends before the settings are closed (a '}' or a '\"' is missing)"
                                  : LineAndColumn(text, at) +
                                        ": this is not JSON as a settings file is written (look for a missing or "
                                        "extra comma, quote or brace just before it)";
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        // Well formed, but a number past what a number can hold (1e400).
        error = "a number in the settings is too large to be read";
        return std::nullopt;
    }
    try {
        if (!j.is_object()) throw std::runtime_error("the settings are not one JSON object ({ ... })");
        for (auto it = j.begin(); it != j.end(); ++it) {
            static const char* const KNOWN[] = {"databaseUrl", "leaderboardTable", "geoEndpoint",  "socialEndpoint",
                                                "dataDir",     "windowWidth",      "windowHeight", "httpTimeoutSeconds",
                                                "fullscreen",  "fontFile",         "boldFontFile", "socialAppToken",
                                                "identityEndpoint", "tokenEndpoint", "identityApiKey", "verifiedScores"};
            bool known = false;
            for (const char* k : KNOWN) known = known || it.key() == k;
            if (!known) throw std::runtime_error(WhereKey(text, it.key()) + "\"" + it.key() + "\" is not a setting of this game");
        }
        ReadText(j, "databaseUrl", s.databaseUrl);
        ReadText(j, "leaderboardTable", s.leaderboardTable);
        ReadText(j, "geoEndpoint", s.geoEndpoint);
        ReadText(j, "socialEndpoint", s.socialEndpoint);
        ReadText(j, "socialAppToken", s.socialAppToken);
        ReadText(j, "identityEndpoint", s.identityEndpoint);
        ReadText(j, "tokenEndpoint", s.tokenEndpoint);
        ReadText(j, "identityApiKey", s.identityApiKey);
        ReadText(j, "dataDir", s.dataDir);
        ReadText(j, "fontFile", s.fontFile);
        ReadText(j, "boldFontFile", s.boldFontFile);
        ReadWhole(j, "windowWidth", s.windowWidth, 180, 8192);
        ReadWhole(j, "windowHeight", s.windowHeight, 320, 8192);
        ReadWhole(j, "httpTimeoutSeconds", s.httpTimeoutSeconds, 1, 600);
        if (j.contains("fullscreen")) {
            if (!j.at("fullscreen").is_boolean()) throw std::runtime_error("fullscreen must be true or false");
            s.fullscreen = j.at("fullscreen").get<bool>();
        }
        if (j.contains("verifiedScores")) {
            if (!j.at("verifiedScores").is_boolean()) throw std::runtime_error("verifiedScores must be true or false");
            s.verifiedScores = j.at("verifiedScores").get<bool>();
        }
    } catch (const std::exception& e) {
        error = e.what();
        // A value's complaint begins with its key: say on which line it is written.
        const std::string said = error;
        const std::size_t space = said.find(' ');
        if (space != std::string::npos && j.is_object() && j.contains(said.substr(0, space)))
            error = WhereKey(text, said.substr(0, space)) + said;
        return std::nullopt;
    }
    return s;
}

std::optional<AppSettings> AppSettings::Load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    if (in) {
        std::vector<char> chunk(64 * 1024);
        while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
            text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
            if (text.size() > MAX_SETTINGS_BYTES) {
                error = "the settings file " + path + " is larger than 1 MB";
                return std::nullopt;
            }
        }
    }
    // A folder opens but does not read.
    if (!in.eof() || in.bad()) {
        error = "the settings file cannot be read: " + path;
        return std::nullopt;
    }
    std::optional<AppSettings> settings = Parse(text, error);
    if (!settings) error = "the settings file " + path + " cannot be used: " + error;
    return settings;
}

std::optional<std::string> AppSettings::DefaultDataDir(std::string& error) {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/ornamo";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/ornamo";
    // Without either, the home folder comes from the password database; never
    // from the current folder, which may be anywhere.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    const int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == 0 && found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return std::string(found->pw_dir) + "/.local/share/ornamo";
    error =
        "no data folder: neither XDG_DATA_HOME nor HOME is set and the user has no home folder; "
        "give one with --data-dir";
    return std::nullopt;
}

}  // namespace KestrelGame
