#pragma once
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace KestrelGame {

// One promoted game of the maker.
struct KestrelApp {
    std::string appPackage;  // store package id; the tile opens its store page
    std::string appId;       // compared with the app's own id: the app never promotes itself
    std::string appIcon;     // address of the icon picture
    std::string appName;

    [[nodiscard]] bool operator==(const KestrelApp&) const = default;
};

// Reads the four strings by name; a missing key, or one that is not a string, reads as empty.
void from_json(const nlohmann::json& j, KestrelApp& app);

}  // namespace KestrelGame
