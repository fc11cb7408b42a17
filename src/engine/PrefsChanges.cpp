/*
 * Carries changes of a preference store from one copy to another as JSON text. RecordPrefsChange
 * gathers them into a list with one change per key, EncodePrefsChanges packs the list into one or
 * more texts, ReadPrefsChanges checks a text and rebuilds a list, and ApplyPrefsChanges replays
 * that list on a store. Since a key occurs once in a list, the texts made from it do not depend on
 * each other's order. Writer and reader share the op letters and the limits, so a change to one
 * side has to be matched on the other.
 */
#include "engine/PrefsChanges.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "engine/Log.h"

namespace engine {

namespace {

using Limits = PrefsChangeLimits;
using json = nlohmann::json;

// The reader compares against this number while the writer takes it from the literal in HEAD, so
// the two must be changed together.
constexpr int FORMAT = 1;
// {"v":1,"c":[ ... ]}
constexpr std::string_view HEAD = "{\"v\":1,\"c\":[";
constexpr std::string_view TAIL = "]}";
// A change within the limits always fits a text of its own, even with every byte
// written as an escape of six.
static_assert(Limits::MAX_TEXT_BYTES >=
              HEAD.size() + TAIL.size() + 6 * (Limits::MAX_KEY_BYTES + Limits::MAX_STRING_BYTES) + 64);

// The op of a change as the text names it.
const char* OpOf(const PrefsChange& change) {
    // For a set, the letter also tells the type of the value, because a JSON number alone would
    // not separate an int from a float.
    switch (change.rule) {
        case PrefsChange::Rule::Set:
            if (std::holds_alternative<int>(change.value)) return "i";
            if (std::holds_alternative<float>(change.value)) return "f";
            return "s";
        case PrefsChange::Rule::Delete:
            return "d";
        case PrefsChange::Rule::Raise:
            return "r";
        case PrefsChange::Rule::Add:
            return "a";
        case PrefsChange::Rule::Settle:
            return "t";
    }
    return "d";
}

// JSON has no literals for NaN and the infinities, so they travel as strings. Widening a finite
// float to double is exact, which lets ReadFloat get the same float back.
json FloatValue(float value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return static_cast<double>(value);
}

// One entry as text; nothing when it is beyond the limits or not UTF-8.
std::optional<std::string> EncodeEntry(const std::string& key, const PrefsChange& change) {
    if (key.size() > Limits::MAX_KEY_BYTES) return std::nullopt;
    json entry = json::array({key, OpOf(change)});
    // A deletion stays at two elements; ReadChange refuses one that has a third.
    if (change.rule != PrefsChange::Rule::Delete) {
        if (const int* number = std::get_if<int>(&change.value)) {
            entry.push_back(*number);
        } else if (const float* number = std::get_if<float>(&change.value)) {
            entry.push_back(FloatValue(*number));
        } else {
            const std::string& text = std::get<std::string>(change.value);
            if (text.size() > Limits::MAX_STRING_BYTES) return std::nullopt;
            entry.push_back(text);
        }
    }
    try {
        // The UTF-8 check happens here: dump throws on invalid bytes in the key or the string.
        return entry.dump();
    } catch (const json::exception&) {
        return std::nullopt;  // not UTF-8
    }
}

// Takes JSON integers only: 1.0 is a floating-point number to the parser and is refused.
std::optional<int> ReadInt(const json& value) {
    if (!value.is_number_integer()) return std::nullopt;
    // Unsigned ones read as such: a huge one must not wrap round into range.
    if (value.is_number_unsigned()) {
        // For example, 3000000000 is above 2147483647 and is refused instead of turning into a
        // negative int.
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
        return static_cast<int>(u);
    }
    const auto v = value.get<std::int64_t>();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(v);
}

std::optional<float> ReadFloat(const json& value) {
    if (value.is_string()) {
        const std::string& name = value.get_ref<const std::string&>();
        if (name == "nan") return std::numeric_limits<float>::quiet_NaN();
        if (name == "inf") return std::numeric_limits<float>::infinity();
        if (name == "-inf") return -std::numeric_limits<float>::infinity();
        return std::nullopt;
    }
    if (!value.is_number()) return std::nullopt;
    // Integers are accepted as well, so 3 reads as 3.0f. A number such as 1e300 is finite as a
    // double but fails the range check below, which has to come before the narrowing cast.
    const double number = value.get<double>();
    // A float written never lies beyond the float range; a number that does was not written so.
    if (!std::isfinite(number) || std::fabs(number) > FLT_MAX) return std::nullopt;
    return static_cast<float>(number);
}

// The caller has already made sure that the entry is an array of at least two elements with
// strings in the first two. The exact size is checked per op here, before the third element is
// touched.
std::optional<PrefsChange> ReadChange(std::string_view op, const json& entry) {
    using Rule = PrefsChange::Rule;
    if (op == "d") {
        if (entry.size() != 2) return std::nullopt;
        // The 0 only fills the value; applying a deletion does not look at it.
        return PrefsChange{Rule::Delete, 0};
    }
    if (entry.size() != 3) return std::nullopt;
    const json& value = entry[2];
    if (op == "s") {
        if (!value.is_string() || value.get_ref<const std::string&>().size() > Limits::MAX_STRING_BYTES)
            return std::nullopt;
        return PrefsChange{Rule::Set, value.get<std::string>()};
    }
    if (op == "f") {
        const std::optional<float> number = ReadFloat(value);
        if (!number) return std::nullopt;
        return PrefsChange{Rule::Set, *number};
    }
    // Set stands for op "i"; the other integer ops replace it, and an unknown op is refused.
    Rule rule = Rule::Set;
    if (op == "r")
        rule = Rule::Raise;
    else if (op == "a")
        rule = Rule::Add;
    else if (op == "t")
        rule = Rule::Settle;
    else if (op != "i")
        return std::nullopt;
    const std::optional<int> number = ReadInt(value);
    if (!number) return std::nullopt;
    return PrefsChange{rule, *number};
}

}  // namespace

void RecordPrefsChange(PrefsChangeList& list, std::string_view key, PrefsChange change,
                       const std::optional<PrefsValue>& after) {
    // The map's transparent comparison allows a lookup by string_view, so a string is built only
    // for a key not yet in the list.
    auto it = list.find(key);
    if (it == list.end())
        list.emplace(std::string(key), std::move(change));
    else
        MergeChange(it->second, std::move(change), after);
}

// Fills each text with entries in key order until the next one would break a limit, then starts
// another. An empty list, or one whose entries are all left out, gives no texts.
std::vector<std::string> EncodePrefsChanges(const PrefsChangeList& list) {
    std::vector<std::string> texts;
    std::string text;
    std::size_t count = 0;
    const auto finish = [&] {
        if (count == 0) return;
        text += TAIL;
        texts.push_back(std::move(text));
        // A moved-from string has unspecified contents, so it is cleared before the next text is
        // started in it.
        text.clear();
        count = 0;
    };
    for (const auto& [key, change] : list) {
        std::optional<std::string> entry = EncodeEntry(key, change);
        if (!entry) {
            Log::Warning("Prefs: a change to a key of " + std::to_string(key.size()) +
                         " bytes is too long for the other tabs or not UTF-8; they do not hear of it");
            continue;
        }
        // The 1 is the comma, and room for TAIL is kept free. With small entries, 257 changes
        // become a text of 256 and a text of one. The first entry of a text skips the size test
        // because the static_assert above guarantees that it fits.
        if (count == Limits::MAX_CHANGES ||
            (count > 0 && text.size() + 1 + entry->size() + TAIL.size() > Limits::MAX_TEXT_BYTES))
            finish();
        text += count == 0 ? std::string(HEAD) : std::string(",");
        text += *entry;
        ++count;
    }
    finish();
    return texts;
}

std::optional<PrefsChangeList> ReadPrefsChanges(std::string_view text) {
    // (The parser keeps its own stack, so a deeply nested text costs no more than its size;
    // anything nested deeper than an entry fails the checks of shape below.)
    if (text.size() > Limits::MAX_TEXT_BYTES) return std::nullopt;
    try {
        // With exceptions turned off, malformed input yields a discarded value, which is not an
        // object and so fails the next check.
        const json whole = json::parse(text, nullptr, false);
        if (!whole.is_object() || whole.size() != 2) return std::nullopt;
        const auto version = whole.find("v");
        const auto changes = whole.find("c");
        // An empty optional compares unequal to FORMAT, so a version that is no integer is refused
        // along with a different number.
        if (version == whole.end() || ReadInt(*version) != FORMAT) return std::nullopt;
        if (changes == whole.end() || !changes->is_array() || changes->size() > Limits::MAX_CHANGES)
            return std::nullopt;
        PrefsChangeList list;
        for (const json& entry : *changes) {
            // The types are settled before get_ref is used, as it throws on a value of another
            // type.
            if (!entry.is_array() || entry.size() < 2 || !entry[0].is_string() || !entry[1].is_string())
                return std::nullopt;
            const std::string& key = entry[0].get_ref<const std::string&>();
            if (key.size() > Limits::MAX_KEY_BYTES) return std::nullopt;
            std::optional<PrefsChange> change = ReadChange(entry[1].get_ref<const std::string&>(), entry);
            // emplace reports false for a key already in the list, and one repeated key refuses
            // the whole text.
            if (!change || !list.emplace(key, std::move(*change)).second) return std::nullopt;
        }
        return list;
    } catch (const std::exception&) {
        // Only memory running out gets here; a list not taken is refused like any other.
        return std::nullopt;
    }
}

// Additions are relative, so applying the same list twice adds twice: a delta of 5 on 10 gives 15,
// then 20.
void ApplyPrefsChanges(const PrefsChangeList& list, Prefs& prefs) {
    for (const auto& [key, change] : list) {
        const int* number = std::get_if<int>(&change.value);
        switch (change.rule) {
            case PrefsChange::Rule::Set:
                if (number != nullptr)
                    prefs.SetInt(key, *number);
                else if (const float* real = std::get_if<float>(&change.value))
                    prefs.SetFloat(key, *real);
                else
                    prefs.SetString(key, std::get<std::string>(change.value));
                break;
            case PrefsChange::Rule::Delete:
                prefs.DeleteKey(key);
                break;
            case PrefsChange::Rule::Raise:
                // Raise, add and settle are defined for integers only; a change holding another
                // type is passed over.
                if (number != nullptr) prefs.RaiseInt(key, *number);
                break;
            case PrefsChange::Rule::Add:
                if (number != nullptr) prefs.AddInt(key, *number);
                break;
            case PrefsChange::Rule::Settle:
                if (number != nullptr) prefs.SettleInt(key, *number);
                break;
        }
    }
}

}  // namespace engine
