#pragma once
// What every build of the program reads first: the command line and the settings file.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/Engine.h"
#include "engine/Prefs.h"
#include "framework/AppSettings.h"

namespace program {

// The exit code of a command line or a file named on it that cannot be used.
constexpr int EXIT_USAGE = 2;

// What the command line asks for.
struct Options {
    bool headless = false;
    std::optional<std::string> script, dataDir, settingsFile, recordAudio;
    std::optional<std::string> verify;  // a replay to play again and check
    // The seed of the engine's random draws (and so of every game's): given, or 1 in a
    // scripted session (deterministic), or else a fresh one each run.
    std::optional<uint32_t> seed;
};

// The command line read, or the exit code when the program ends here: 0 after
// --help or --version, EXIT_USAGE (with a message) for what cannot be read.
struct CommandLine {
    Options options;
    std::optional<int> exit;
};
[[nodiscard]] CommandLine ReadCommandLine(int argc, char** argv);

// Writes "ornamo: `message`" and where help is to standard error; EXIT_USAGE.
int Usage(const std::string& message);

// The options that go only with a scripted session; the exit code when they do not fit together.
[[nodiscard]] std::optional<int> CheckScriptedOptions(const Options& options);

// The settings of this run (AppSettings::Current()): the file of --settings, then the data
// folder of --data-dir; the exit code when the file cannot be used.
[[nodiscard]] std::optional<int> ReadSettings(const Options& options);

// The player's data in `dir`, opened by `open`; in memory only when there is no folder or it
// cannot be made.
using PrefsOpener = std::unique_ptr<engine::Prefs> (*)(const std::string& dir);
[[nodiscard]] std::unique_ptr<engine::Prefs> OpenPrefs(const std::string& dir, PrefsOpener open);

// What the engine starts with, on the player's data `prefs` in the folder `dir`.
[[nodiscard]] engine::EngineOptions EngineOptionsFor(std::unique_ptr<engine::Prefs> prefs, const Options& options,
                                                     const KestrelGame::AppSettings& settings, const std::string& dir);

// The friends' service of the settings, and the store of the database's refresh token:
// in the desktop's secret store when `askDesktop` and one answers, else in a file of the
// data folder only the player can read; without a folder, in memory.
void ConnectAccounts(const KestrelGame::AppSettings& settings, const std::string& dir, bool askDesktop);

}  // namespace program
