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

bool Prefs::Save() {
    if (batchDepth_ > 0) {
        saveWanted_ = true;
        return true;
    }
    return SaveNow();
}

PrefsBatch::PrefsBatch(Prefs& prefs) : prefs_(&prefs) { ++prefs_->batchDepth_; }
PrefsBatch::PrefsBatch() : PrefsBatch(ActivePrefs()) {}

bool PrefsBatch::Commit() {
    if (!open_) return true;
    open_ = false;
    if (--prefs_->batchDepth_ > 0 || !prefs_->saveWanted_) return true;
    prefs_->saveWanted_ = false;
    return prefs_->SaveNow();
}

}  // namespace engine
