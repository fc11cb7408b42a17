#include <map>
#include <string>
#include <utility>
#include <variant>

#include "engine/Prefs.h"

namespace engine {
namespace {

class MemoryPrefs final : public Prefs {
public:
    [[nodiscard]] bool HasKey(std::string_view key) const override { return values.find(key) != values.end(); }
    [[nodiscard]] int GetInt(std::string_view key, int defaultValue) const override {
        return Get<int>(key, defaultValue);
    }
    [[nodiscard]] float GetFloat(std::string_view key, float defaultValue) const override {
        return Get<float>(key, defaultValue);
    }
    [[nodiscard]] std::string GetString(std::string_view key, std::string_view defaultValue) const override {
        return Get<std::string>(key, std::string(defaultValue));
    }
    void SetInt(std::string_view key, int value) override { Put(key, value); }
    void SetFloat(std::string_view key, float value) override { Put(key, value); }
    void SetString(std::string_view key, std::string_view value) override { Put(key, std::string(value)); }
    void DeleteKey(std::string_view key) override {
        if (auto it = values.find(key); it != values.end()) values.erase(it);
    }
    bool Save() override {
        ++saveCount;
        return true;
    }
    [[nodiscard]] int SaveCount() const override { return saveCount; }

private:
    using Value = std::variant<int, float, std::string>;

    // A key read as another type than it was written with gives the default,
    // the same as the SQLite store does.
    template <typename T>
    [[nodiscard]] T Get(std::string_view key, T defaultValue) const {
        auto it = values.find(key);
        if (it == values.end()) return defaultValue;
        if (const T* value = std::get_if<T>(&it->second)) return *value;
        return defaultValue;
    }
    void Put(std::string_view key, Value value) { values.insert_or_assign(std::string(key), std::move(value)); }

    std::map<std::string, Value, std::less<>> values;
    int saveCount = 0;
};

}  // namespace

std::unique_ptr<Prefs> MakeMemoryPrefs() { return std::make_unique<MemoryPrefs>(); }

}  // namespace engine
