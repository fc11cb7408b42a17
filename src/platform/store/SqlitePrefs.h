#pragma once
#include <memory>
#include <string>

#include "engine/MemoryPrefs.h"

namespace platform {

struct SqlitePrefsOptions {
    // How long a save may wait for another copy of the game that is writing.
    int busyTimeoutMs = 50;
    // How often a store out of reach is tried again, in seconds of `clock`.
    double retrySeconds = 3.0;
    // Monotonic seconds; empty: the steady clock.
    double (*clock)() = nullptr;
};

// The store in an SQLite database file at `path`. Several stores (several
// copies of the game) may share one file: each save merges with the file by
// the rule of each change and then reads the file back.
//
// A file that cannot be read as a store is moved aside (its new name is
// logged; the three newest such files are kept) and a fresh store is started.
// A row this version cannot read is left as it is in the file and reads as
// the default; a value out of range reads clamped.
std::unique_ptr<engine::MemoryPrefs> MakeSqlitePrefs(const std::string& path, const SqlitePrefsOptions& options = {});

}  // namespace platform
