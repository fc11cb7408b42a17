#pragma once
#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

// One record of the online leaderboard. The same text is written to the
// database and kept in the store as the top player and as the player's own record.
class LeaderConfig {
public:
    std::string CountryCode;
    std::string FbId;
    int32_t Score = 0;
    std::string UserName;

    // The longest name the database's rules take, in UTF-16 code units (their `length`).
    static constexpr size_t MAX_NAME_UNITS = 64;

    LeaderConfig() = default;
    // An empty country becomes "US".
    LeaderConfig(std::string fbId, std::string userName, std::string contry);

    // {"CountryCode":"..","FbId":"..","Score":N,"UserName":".."}, compact, in that order.
    [[nodiscard]] std::string ToJson() const;
    // Nothing for empty text, text that is not JSON, or a value that is not such
    // an object. Missing (or null) members read as empty text and 0; a member of
    // the wrong type, or a Score outside 32 bits, makes the whole text unreadable.
    [[nodiscard]] static std::optional<LeaderConfig> FromJson(std::string_view json);

    // A name from outside as a record carries it: valid text without control characters
    // or direction overrides (sdk::SanitizeText), cut to MAX_NAME_UNITS between clusters of
    // characters (sdk::CutUtf16), so that the rules never refuse the record for its name.
    [[nodiscard]] static std::string FitName(std::string_view name);

    friend bool operator==(const LeaderConfig&, const LeaderConfig&) = default;
};

// nlohmann conversions, for lists of records and for reading records inside
// larger documents. from_json throws std::invalid_argument on a value that
// does not fit, under the rules of FromJson.
void to_json(nlohmann::json& json, const LeaderConfig& leader);
void to_json(nlohmann::ordered_json& json, const LeaderConfig& leader);
void from_json(const nlohmann::json& json, LeaderConfig& leader);
void from_json(const nlohmann::ordered_json& json, LeaderConfig& leader);
