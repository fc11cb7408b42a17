#pragma once
// The program of a desktop system: a window for the player, or a scripted session without one
// (ornamo --headless --script FILE).
#include <future>
#include <memory>
#include <string>

#include "engine/Prefs.h"
#include "main/Options.h"
#include "framework/AppSettings.h"

namespace program {

// The game in a window until the player closes it.
int RunDesktop(const Options& options, KestrelGame::AppSettings& settings);
// The script of --script played without a window, its dumps on standard output.
int RunHeadless(const Options& options, KestrelGame::AppSettings& settings);
// Plays the replay in `path` again (no window, sound or network) and prints its result as one
// JSON line: 0 for a whole replay, EXIT_USAGE for one that cannot be read or is refused.
int RunVerify(const std::string& path);

// The sounds are synthesized, the fonts looked up and the player's data in `dir` opened on a
// thread of their own while the window's renderer is made, which is most of the wait for the
// first picture. Nothing reads the font files before that is done.
using Prepared = std::future<std::unique_ptr<engine::Prefs>>;
[[nodiscard]] Prepared PrepareAside(const KestrelGame::AppSettings& settings, const std::string& dir);
// Waits for the preparation; its scratch memory goes back to the system.
[[nodiscard]] std::unique_ptr<engine::Prefs> Ready(Prepared& prepared);

// Once the engine is up: the event log in the data folder, then the accounts (ConnectAccounts).
void StartServices(const KestrelGame::AppSettings& settings, const std::string& dir, bool askDesktop);

}  // namespace program
