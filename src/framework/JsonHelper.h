#pragma once
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Carries whole lists as JSON text, wrapped in an object with the one member
// "Items": {"Items":[...]}. Works for any T that nlohmann can convert to and
// from nlohmann::ordered_json (to_json / from_json found by lookup, as
// LeaderConfig provides).
class JsonHelper {
public:
    JsonHelper() = delete;

    template <typename T>
    struct Wrapper {
        std::vector<T> Items;

        friend void to_json(nlohmann::ordered_json& json, const Wrapper& wrapper) {
            json = nlohmann::ordered_json::object();
            json["Items"] = wrapper.Items;
        }
        friend void from_json(const nlohmann::ordered_json& json, Wrapper& wrapper) {
            if (!json.is_object()) throw std::invalid_argument("the value is not an object");
            auto items = json.find("Items");
            if (items == json.end() || !items->is_array()) throw std::invalid_argument("\"Items\" is not an array");
            wrapper.Items = items->template get<std::vector<T>>();
        }
    };

    // Compact text of a Wrapper holding `array`.
    template <typename T>
    [[nodiscard]] static std::string ToJson(const std::vector<T>& array) {
        nlohmann::ordered_json json;
        to_json(json, Wrapper<T>{array});
        return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }

    // The list in "Items". Throws std::runtime_error when the text is not JSON,
    // is not an object with an "Items" array, or an item does not read as T.
    template <typename T>
    [[nodiscard]] static std::vector<T> FromJson(std::string_view json) {
        const auto parsed = nlohmann::ordered_json::parse(json.begin(), json.end(), nullptr, false);
        if (parsed.is_discarded()) throw std::runtime_error("JsonHelper: the text is not JSON");
        try {
            Wrapper<T> wrapper;
            from_json(parsed, wrapper);
            return std::move(wrapper.Items);
        } catch (const std::exception& error) {
            throw std::runtime_error(std::string("JsonHelper: ") + error.what());
        }
    }
};
