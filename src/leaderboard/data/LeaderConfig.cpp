/*
 * Turns leaderboard records into JSON and back, both as standalone text and as values inside
 * larger documents. WriteRecord and ReadRecord are templates over the JSON type, so the sorting
 * json and ordered_json share the same member names and checks. The readers throw
 * std::invalid_argument on a value that does not fit; FromJson turns that into an empty optional,
 * while from_json lets it reach its caller.
 */
#include "leaderboard/data/LeaderConfig.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "sdk/TextSafety.h"

namespace {

constexpr const char* DEFAULT_COUNTRY = "US";

template <typename Json>
void WriteRecord(Json& json, const LeaderConfig& leader) {
    // Members go in in the order the written form fixes; ordered_json keeps it,
    // and for the sorting json it happens to be the alphabetical order too.
    json = Json::object();
    json["CountryCode"] = leader.CountryCode;
    json["FbId"] = leader.FbId;
    json["Score"] = leader.Score;
    json["UserName"] = leader.UserName;
}

// A missing or null member leaves `out` as it was, so the default of the caller's fresh record
// stands.
template <typename Json>
void ReadString(const Json& json, const char* name, std::string& out) {
    auto it = json.find(name);
    if (it == json.end() || it->is_null()) return;
    if (!it->is_string()) throw std::invalid_argument(std::string("LeaderConfig: ") + name + " is not a string");
    out = it->template get<std::string>();
}

template <typename Json>
void ReadScore(const Json& json, int32_t& out) {
    auto it = json.find("Score");
    if (it == json.end() || it->is_null()) return;
    constexpr auto LOWEST = std::numeric_limits<int32_t>::min();
    constexpr auto HIGHEST = std::numeric_limits<int32_t>::max();
    // Tested before is_number_integer, which is true for unsigned values too. 3000000000 lands
    // here, exceeds 2147483647 and falls through to the throw; -5 takes the signed branch.
    if (it->is_number_unsigned()) {
        const auto value = it->template get<uint64_t>();
        if (value <= static_cast<uint64_t>(HIGHEST)) {
            out = static_cast<int32_t>(value);
            return;
        }
    } else if (it->is_number_integer()) {
        const auto value = it->template get<int64_t>();
        if (value >= LOWEST && value <= HIGHEST) {
            out = static_cast<int32_t>(value);
            return;
        }
    } else if (it->is_number_float()) {
        // A database keeps numbers, not their spelling: 1e3 and 1000.0 are the score 1000.
        const auto value = it->template get<double>();
        // 1000.5 fails the whole-number test and 1e10 the range test. The range has to be checked
        // before the cast, since converting a double that does not fit into int32_t is undefined.
        if (std::trunc(value) == value && value >= LOWEST && value <= HIGHEST) {
            out = static_cast<int32_t>(value);
            return;
        }
    }
    throw std::invalid_argument("LeaderConfig: Score is not a 32-bit integer");
}

template <typename Json>
void ReadRecord(const Json& json, LeaderConfig& leader) {
    if (!json.is_object()) throw std::invalid_argument("LeaderConfig: the value is not an object");
    // Filled apart and moved over last: a throw halfway leaves `leader` unchanged, and members
    // absent from the JSON get defaults instead of its old values.
    LeaderConfig read;
    ReadString(json, "CountryCode", read.CountryCode);
    ReadString(json, "FbId", read.FbId);
    ReadScore(json, read.Score);
    ReadString(json, "UserName", read.UserName);
    leader = std::move(read);
}

}  // namespace

// The name is stored as given; cutting it to MAX_NAME_UNITS is left to FitName.
LeaderConfig::LeaderConfig(std::string fbId, std::string userName, std::string contry)
    : CountryCode(contry.empty() ? DEFAULT_COUNTRY : std::move(contry)),
      FbId(std::move(fbId)),
      UserName(std::move(userName)) {}

std::string LeaderConfig::FitName(std::string_view name) { return sdk::CutUtf16(name, MAX_NAME_UNITS); }

std::string LeaderConfig::ToJson() const {
    nlohmann::ordered_json json;
    WriteRecord(json, *this);
    // Names from the social network are not guaranteed to be valid UTF-8; a
    // replacement character is better than an exception in the middle of a save.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<LeaderConfig> LeaderConfig::FromJson(std::string_view json) {
    if (json.empty()) return std::nullopt;
    // With exceptions switched off, a syntax error comes back as a discarded value.
    const auto parsed = nlohmann::ordered_json::parse(json.begin(), json.end(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    try {
        LeaderConfig leader;
        ReadRecord(parsed, leader);
        return leader;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// nlohmann finds these four by argument-dependent lookup, so they must stay in the namespace of
// LeaderConfig.
void to_json(nlohmann::json& json, const LeaderConfig& leader) { WriteRecord(json, leader); }
void to_json(nlohmann::ordered_json& json, const LeaderConfig& leader) { WriteRecord(json, leader); }
void from_json(const nlohmann::json& json, LeaderConfig& leader) { ReadRecord(json, leader); }
void from_json(const nlohmann::ordered_json& json, LeaderConfig& leader) { ReadRecord(json, leader); }
