// The changes another tab of the browser's game saved arrive as text on a
// channel any page of the origin may post to.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/MemoryPrefs.h"
#include "engine/PrefsChanges.h"

namespace {
bool Same(const engine::PrefsChange& a, const engine::PrefsChange& b) {
    if (a.rule != b.rule) return false;
    if (a.rule == engine::PrefsChange::Rule::Delete) return true;
    const float* x = std::get_if<float>(&a.value);
    const float* y = std::get_if<float>(&b.value);
    if (x && y && std::isnan(*x)) return std::isnan(*y);
    return a.value == b.value;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto list = engine::ReadPrefsChanges(text);
    if (!list) return 0;
    if (list->size() > engine::PrefsChangeLimits::MAX_CHANGES) __builtin_trap();
    // What is taken is told again as it was: every change in some text, each within the limits.
    engine::PrefsChangeList again;
    for (const std::string& told : engine::EncodePrefsChanges(*list)) {
        if (told.size() > engine::PrefsChangeLimits::MAX_TEXT_BYTES) __builtin_trap();
        const auto read = engine::ReadPrefsChanges(told);
        if (!read) __builtin_trap();
        for (const auto& [key, change] : *read)
            if (!again.emplace(key, change).second) __builtin_trap();
    }
    if (again.size() != list->size()) __builtin_trap();
    for (auto i = list->cbegin(), j = again.cbegin(); i != list->cend(); ++i, ++j)
        if (i->first != j->first || !Same(i->second, j->second)) __builtin_trap();
    // Made to a store holding some of the keys already, of other types too.
    auto prefs = engine::MakeMemoryPrefs();
    prefs->SetInt("best", 100);
    prefs->SetString("rate_review", "text");
    prefs->SetFloat("k", 1.0f);
    engine::ApplyPrefsChanges(*list, *prefs);
    return 0;
}
