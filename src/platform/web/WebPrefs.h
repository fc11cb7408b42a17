#pragma once
#include <memory>
#include <string>

#include "engine/Prefs.h"

namespace platform {

// The store of a browser page: the desktop's SQLite store, with its rules, on a
// file in `dir` of the page's memory file system. Every save that reaches the
// file copies the folder into the page's IndexedDB at once, where the next
// visit finds it (the page's start-up puts the files back before the game
// starts), so a tab closed right after a save keeps it.
std::unique_ptr<engine::Prefs> MakeWebPrefs(const std::string& dir);

}  // namespace platform
