#pragma once
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/MemoryPrefs.h"
#include "engine/Prefs.h"

namespace engine {

// Changes one store made, one per key, to be made again to another store by
// their rules (the copies of the store that the browser's tabs keep). A list
// applied to a store changes it as the calls that made the list would have.
using PrefsChangeList = std::map<std::string, PrefsChange, std::less<>>;

// Limits of a list as text: the reader refuses anything beyond them, and the
// encoder never writes a text beyond them.
struct PrefsChangeLimits {
    static constexpr std::size_t MAX_TEXT_BYTES = 2 * 1024 * 1024;
    static constexpr std::size_t MAX_CHANGES = 256;
    static constexpr std::size_t MAX_KEY_BYTES = 256;
    static constexpr std::size_t MAX_STRING_BYTES = 256 * 1024;
};

// Adds a change made to `key` to the list; a key changed before keeps one
// change of both (MergeChange). `after` is the value the store holds now.
void RecordPrefsChange(PrefsChangeList& list, std::string_view key, PrefsChange change,
                       const std::optional<PrefsValue>& after);

// The list as compact JSON texts, each within the limits (a long list takes
// several, each read and applied on its own):
//   {"v":1,"c":[[KEY,OP,VALUE],...]}
// OP: "i" an int set, "f" a float set (a number, or "nan", "inf", "-inf"),
// "s" a string set, "d" a deletion (no VALUE), "r" a raise, "a" an addition,
// "t" a settling (VALUE an int). A change beyond the limits on its own (a key
// or a string too long, text that is not UTF-8) is left out and logged.
[[nodiscard]] std::vector<std::string> EncodePrefsChanges(const PrefsChangeList& list);

// Reads one text of EncodePrefsChanges. Anything else (malformed, beyond the
// limits, a key twice, a value of the wrong type or out of range) is refused
// whole: nothing. Never throws.
[[nodiscard]] std::optional<PrefsChangeList> ReadPrefsChanges(std::string_view text);

// Makes every change of the list to `prefs` through its own calls, so each
// keeps its rule there (and in its file at the next save).
void ApplyPrefsChanges(const PrefsChangeList& list, Prefs& prefs);

}  // namespace engine
