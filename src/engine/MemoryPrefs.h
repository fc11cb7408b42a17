#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/Prefs.h"

namespace engine {

using PrefsValue = std::variant<int, float, std::string>;

// One change not yet saved, with the rule it keeps when it meets the value
// already on disk.
struct PrefsChange {
    enum class Rule { Set, Delete, Raise, Add, Settle };
    Rule rule = Rule::Set;
    PrefsValue value;  // Set: the value; Raise: the floor; Add: the int delta; Settle: the highest value removed
};

// What a change makes of the value it meets (nothing: absent). A Raise, an Add
// or a Settle meeting another type leaves it as it is.
[[nodiscard]] std::optional<PrefsValue> ApplyChange(const PrefsChange& change,
                                                    const std::optional<PrefsValue>& current);

// Folds `later`, made to a key after `earlier`, into `earlier`, so that the one
// change left keeps both rules against whatever value it meets. `after` is the
// value the two changes left in memory: mixed kinds of change save it as it is.
void MergeChange(PrefsChange& earlier, PrefsChange later, const std::optional<PrefsValue>& after);

// The store in memory: values and the changes since the last save. The rules
// of reading and of changing a key live here once; a persistent store extends
// it with a file.
class MemoryPrefs : public Prefs {
public:
    [[nodiscard]] bool HasKey(std::string_view key) const override;
    // The same defaults as Prefs's, for calls made on a MemoryPrefs itself.
    [[nodiscard]] int GetInt(std::string_view key, int defaultValue = 0) const override;
    [[nodiscard]] float GetFloat(std::string_view key, float defaultValue = 0.0f) const override;
    [[nodiscard]] std::string GetString(std::string_view key, std::string_view defaultValue = {}) const override;
    void SetInt(std::string_view key, int value) override;
    void SetFloat(std::string_view key, float value) override;
    void SetString(std::string_view key, std::string_view value) override;
    void DeleteKey(std::string_view key) override;
    void RaiseInt(std::string_view key, int value) override;
    void AddInt(std::string_view key, int delta) override;
    void SettleInt(std::string_view key, int value) override;
    [[nodiscard]] int SaveCount() const override { return saveCount_; }

    // The value under `key` with its type (nothing: absent).
    [[nodiscard]] std::optional<PrefsValue> Find(std::string_view key) const;

protected:
    bool SaveNow() override;

    using ValueMap = std::map<std::string, PrefsValue, std::less<>>;
    using ChangeMap = std::map<std::string, PrefsChange, std::less<>>;

    // Applies a change to the copy in memory and records it as pending.
    void Change(std::string_view key, PrefsChange change);
    // Replaces the copy in memory with `base` and every pending change applied to it.
    void Rebase(ValueMap base);
    void CountSave() { ++saveCount_; }

    ValueMap values_;
    ChangeMap pending_;

private:
    template <typename T>
    [[nodiscard]] T Get(std::string_view key, T defaultValue) const;

    int saveCount_ = 0;
};

}  // namespace engine
