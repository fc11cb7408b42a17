#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/MemoryPrefs.h"

namespace engine {

// A value column as the file holds it, before the store reads it.
struct StoredNull {};
struct StoredBlob {
    std::string bytes;
};
using StoredValue = std::variant<StoredNull, int64_t, double, std::string, StoredBlob>;

// What the store makes of one row of its file.
struct PrefsRow {
    std::optional<PrefsValue> value;  // nothing: a row this version cannot read
    bool clamped = false;             // the value was out of range and reads at the nearest limit
    std::string problem;              // why the row cannot be read
};

// Reads the value of a row from its type tag ("int", "float", "string") and
// stored value. Anything else (an unknown tag, a value that does not match its
// tag) is a row this version cannot read, which the store leaves as it is.
[[nodiscard]] PrefsRow ReadPrefsRow(std::string_view type, const StoredValue& stored);

}  // namespace engine
