/*
 * Keeps typed values in memory together with one pending change per key, so that unsaved changes
 * can be replayed over a freshly loaded set of values. The setters all go through Change, which
 * computes the new value with ApplyChange, stores it, and folds the change into the pending one
 * with MergeChange. Rebase replays the pending changes on a new base, and SaveNow drops them.
 * Reads look only at the values, which already include what is pending.
 */
#include "engine/MemoryPrefs.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>

namespace engine {

namespace {
// Adds in long long, because int overflow is undefined, then clamps: INT_MAX + 1 stays INT_MAX.
int SaturatingAdd(int a, int b) {
    const long long sum = static_cast<long long>(a) + b;
    return static_cast<int>(std::clamp<long long>(sum, INT_MIN, INT_MAX));
}
}  // namespace

// A pure function: Change uses it on the value in memory and Rebase on a newly loaded one, so both
// follow the same rules. Raise, Add and Settle need an int in `change.value`; std::get throws on
// another type.
std::optional<PrefsValue> ApplyChange(const PrefsChange& change, const std::optional<PrefsValue>& current) {
    switch (change.rule) {
        case PrefsChange::Rule::Set:
            return change.value;
        case PrefsChange::Rule::Delete:
            return std::nullopt;
        case PrefsChange::Rule::Settle: {
            const int* held = current ? std::get_if<int>(&*current) : nullptr;
            // The bound itself is removed: Settle 5 deletes 5 and 4 but keeps 6. An absent key
            // stays absent.
            if (held != nullptr && *held <= std::get<int>(change.value)) return std::nullopt;
            return current;
        }
        case PrefsChange::Rule::Raise:
        case PrefsChange::Rule::Add: {
            const int operand = std::get<int>(change.value);
            // An absent key takes the operand itself, not the higher of it and 0: Raise -3 stores
            // -3. Add counts from 0.
            if (!current)
                return PrefsValue(change.rule == PrefsChange::Rule::Raise ? operand : SaturatingAdd(0, operand));
            const int* held = std::get_if<int>(&*current);
            if (held == nullptr) return current;
            return PrefsValue(change.rule == PrefsChange::Rule::Raise ? std::max(*held, operand)
                                                                      : SaturatingAdd(*held, operand));
        }
    }
    return current;
}

// The order of the branches matters. A later Set or Delete wins outright, as its result ignores
// what came before. The pairs after it fold into one change that still adapts to an unknown value:
// Raise 5 then Settle 5 becomes Settle 5, which removes a 3 and keeps a 10, just as the two would
// in turn. Pairs with no such single form fall to the last branch: on a 5, Add 2 then Raise 10
// leaves 10 and is kept as Set 10.
void MergeChange(PrefsChange& earlier, PrefsChange change, const std::optional<PrefsValue>& after) {
    using Rule = PrefsChange::Rule;
    if (change.rule == Rule::Set || change.rule == Rule::Delete) {
        earlier = std::move(change);
    } else if (change.rule == Rule::Settle && earlier.rule == Rule::Settle) {
        // Two settlings are one up to the higher.
        earlier.value = std::max(std::get<int>(earlier.value), std::get<int>(change.value));
    } else if (change.rule == Rule::Settle && earlier.rule == Rule::Raise &&
               std::get<int>(earlier.value) <= std::get<int>(change.value)) {
        // A raise that the settling covers leaves nothing of its own on any value it meets.
        earlier = std::move(change);
    } else if (change.rule == Rule::Settle && earlier.rule == Rule::Raise) {
        // A raise above the settling keeps every value it meets above it: the raise alone stays.
    } else if (change.rule == Rule::Raise && earlier.rule == Rule::Settle &&
               std::get<int>(change.value) > std::get<int>(earlier.value)) {
        // Whatever the settling removed or kept, the raise above it ends at the same value.
        earlier = std::move(change);
    } else if (earlier.rule == change.rule) {
        // Two raises are one raise to the higher; two additions one addition of the sum.
        const int a = std::get<int>(earlier.value), b = std::get<int>(change.value);
        // Only two Raises or two Adds get here, since the other equal pairs were taken above; both
        // operands are therefore ints.
        earlier.value = change.rule == Rule::Raise ? std::max(a, b) : SaturatingAdd(a, b);
    } else {
        // Mixed kinds of change on one key: the value this run arrived at is what it saves.
        earlier = after ? PrefsChange{Rule::Set, *after} : PrefsChange{Rule::Delete, 0};
    }
}

bool MemoryPrefs::HasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

// A key read as another type than it holds gives the default.
template <typename T>
T MemoryPrefs::Get(std::string_view key, T defaultValue) const {
    // The maps compare with std::less<>, so a string_view is looked up without building a
    // std::string.
    auto it = values_.find(key);
    if (it == values_.end()) return defaultValue;
    if (const T* value = std::get_if<T>(&it->second)) return *value;
    return defaultValue;
}

int MemoryPrefs::GetInt(std::string_view key, int defaultValue) const { return Get<int>(key, defaultValue); }
float MemoryPrefs::GetFloat(std::string_view key, float defaultValue) const { return Get<float>(key, defaultValue); }
std::string MemoryPrefs::GetString(std::string_view key, std::string_view defaultValue) const {
    return Get<std::string>(key, std::string(defaultValue));
}

void MemoryPrefs::SetInt(std::string_view key, int value) { Change(key, {PrefsChange::Rule::Set, value}); }
void MemoryPrefs::SetFloat(std::string_view key, float value) { Change(key, {PrefsChange::Rule::Set, value}); }
void MemoryPrefs::SetString(std::string_view key, std::string_view value) {
    Change(key, {PrefsChange::Rule::Set, std::string(value)});
}
// The 0 only fills the value field; no code reads the value of a Delete.
void MemoryPrefs::DeleteKey(std::string_view key) { Change(key, {PrefsChange::Rule::Delete, 0}); }
void MemoryPrefs::RaiseInt(std::string_view key, int value) { Change(key, {PrefsChange::Rule::Raise, value}); }
void MemoryPrefs::AddInt(std::string_view key, int delta) { Change(key, {PrefsChange::Rule::Add, delta}); }
void MemoryPrefs::SettleInt(std::string_view key, int value) { Change(key, {PrefsChange::Rule::Settle, value}); }

// There is nothing to write to, so saving means forgetting the pending changes; the values stay,
// and a later Rebase no longer replays what was saved.
bool MemoryPrefs::SaveNow() {
    pending_.clear();
    CountSave();
    return true;
}

std::optional<PrefsValue> MemoryPrefs::Find(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

// The value in memory is updated first, because MergeChange may need the result `after`. With 10
// stored, Add 2 then Add 3 leaves 15 in memory and a single pending Add 5.
void MemoryPrefs::Change(std::string_view key, PrefsChange change) {
    const std::optional<PrefsValue> before = Find(key);
    std::optional<PrefsValue> after = ApplyChange(change, before);
    if (after)
        values_.insert_or_assign(std::string(key), *after);
    else if (auto it = values_.find(key); it != values_.end())
        values_.erase(it);

    auto it = pending_.find(key);
    // The first change since the last save is kept with its own rule, not as its result, so it can
    // still meet a different base.
    if (it == pending_.end()) {
        pending_.emplace(std::string(key), std::move(change));
        return;
    }
    MergeChange(it->second, std::move(change), after);
}

// With Add 5 pending, a base holding 20 ends at 25, whatever memory held before. The pending
// changes stay, as they are still unsaved; a base that already contains them would have its
// additions counted twice, so they must be cleared once written.
void MemoryPrefs::Rebase(ValueMap base) {
    values_ = std::move(base);
    for (const auto& [key, change] : pending_) {
        std::optional<PrefsValue> after = ApplyChange(change, Find(key));
        if (after)
            values_.insert_or_assign(key, std::move(*after));
        else
            values_.erase(key);
    }
}

std::unique_ptr<Prefs> MakeMemoryPrefs() { return std::make_unique<MemoryPrefs>(); }

}  // namespace engine
