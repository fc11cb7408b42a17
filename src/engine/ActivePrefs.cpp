#include "engine/Prefs.h"

namespace engine {
namespace {
Prefs*& CurrentPrefs() {
    static Prefs* current = nullptr;
    return current;
}

// Code that runs before the engine has set a store (or after it has cleared it)
// still gets a working one; it just forgets everything at exit.
Prefs& FallbackPrefs() {
    static const std::unique_ptr<Prefs> fallback = MakeMemoryPrefs();
    return *fallback;
}
}  // namespace

Prefs& ActivePrefs() {
    Prefs* current = CurrentPrefs();
    return current != nullptr ? *current : FallbackPrefs();
}

void SetActivePrefs(Prefs* prefs) { CurrentPrefs() = prefs; }

}  // namespace engine
