#pragma once
#include <nlohmann/json.hpp>
#include <string_view>

// Reads JSON text into a T through nlohmann's from_json for T (members matched
// by name, as the type's from_json decides).
class JsonUtils {
public:
    JsonUtils() = delete;

    // Throws (a std::exception: nlohmann::json::exception for text that is not
    // JSON or a mismatched built-in type, or whatever T's from_json throws) when
    // the text does not fit T.
    template <typename T>
    [[nodiscard]] static T ParserDataFromJsonString(std::string_view json) {
        return nlohmann::json::parse(json.begin(), json.end()).template get<T>();
    }
};
