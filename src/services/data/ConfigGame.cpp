/*
 * Turns the text of a configuration answer into a record. The text is parsed without exceptions,
 * and each number passes a type and range check before it is stored. The first failure ends the
 * read, so no half-filled record leaves Parse. The list of promoted games is read more leniently,
 * entry by entry, through from_json, which the JSON library finds by its signature.
 */
#include "services/data/ConfigGame.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace KestrelGame {

namespace {

void ReadString(const nlohmann::json& j, const char* key, std::string& into) {
    // Leaves the target untouched on a miss, so the caller has to clear it first.
    auto it = j.find(key);
    if (it != j.end() && it->is_string()) into = it->get<std::string>();
}

// False when the key holds anything but a whole number of 32 bits; a missing key reads as 0.
bool ReadInt(const nlohmann::json& j, const char* key, int& into) {
    into = 0;
    auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_number_integer()) return false;
    // The parser keeps non-negative integers as unsigned, so they are compared before any signed
    // conversion could wrap them: 2147483648 is refused here, while -5 takes the signed path
    // below.
    if (it->is_number_unsigned()) {
        const auto v = it->get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
        into = static_cast<int>(v);
        return true;
    }
    const auto v = it->get<int64_t>();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
    into = static_cast<int>(v);
    return true;
}

}  // namespace

void from_json(const nlohmann::json& j, KestrelApp& app) {
    app = {};
    if (!j.is_object()) return;
    ReadString(j, "appPackage", app.appPackage);
    ReadString(j, "appId", app.appId);
    ReadString(j, "appIcon", app.appIcon);
    ReadString(j, "appName", app.appName);
}

std::optional<ConfigGame> ConfigGame::Parse(std::string_view text) {
    // Checked before parsing, so an oversized answer never costs the memory of a JSON tree.
    if (text.size() > MAX_ANSWER_BYTES) return std::nullopt;
    // The last argument turns exceptions off; malformed text comes back as a discarded value
    // instead.
    const nlohmann::json j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    ConfigGame c;
    const bool whole = ReadInt(j, "Mode_Ads", c.Mode_Ads) && ReadInt(j, "Admob_Ads", c.Admob_Ads) &&
                       ReadInt(j, "Unity_Ads", c.Unity_Ads) && ReadInt(j, "Pause_Ads", c.Pause_Ads) &&
                       ReadInt(j, "Over_Ads", c.Over_Ads) && ReadInt(j, "Replay_Ads", c.Replay_Ads) &&
                       ReadInt(j, "Time_Ads", c.Time_Ads) && ReadInt(j, "Banner_Ads", c.Banner_Ads) &&
                       ReadInt(j, "Display_Ads", c.Display_Ads);
    if (!whole) return std::nullopt;
    auto it = j.find("MoreGame");
    if (it != j.end() && !it->is_null() && !it->is_array()) return std::nullopt;
    if (it != j.end() && it->is_array()) {
        std::vector<KestrelApp> games;
        for (const auto& entry : *it) {
            // Skipped before the limit is tested, so entries that are not objects don't use up any
            // of the 64 places.
            if (!entry.is_object()) continue;
            if (games.size() >= MAX_GAMES) break;
            games.push_back(entry.get<KestrelApp>());
        }
        c.MoreGame = std::move(games);
    }
    return c;
}

}  // namespace KestrelGame
