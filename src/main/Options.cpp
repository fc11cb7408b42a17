/*
 * Turns the command line and an optional settings file into what a run starts with.
 * ReadCommandLine fills Options, CheckScriptedOptions refuses combinations that do not fit, and
 * ReadSettings writes the shared AppSettings::Current(). OpenPrefs and EngineOptionsFor then build
 * the engine's starting values from those results, and ConnectAccounts installs the account
 * services. The steps that can end the program hand back an exit code instead of exiting, so main
 * decides when to return.
 */
#include "main/Options.h"

#include <filesystem>
#include <iostream>
#include <random>

#include "engine/CommandText.h"
#include "engine/Log.h"
#include "scenes/Scenes.h"
#include "platform/secrets/SecretStore.h"
#include "sdk/DesktopSocial.h"

namespace program {

namespace {

// ORNAMO_VERSION is joined to the text by the compiler, so it must be defined as a string literal.
void PrintHelp() {
    std::cout << "Ornamo " ORNAMO_VERSION
                 " - a falling-block puzzle game\n"
                 "\n"
                 "usage: ornamo [--data-dir DIR] [--settings FILE]\n"
                 "       ornamo --headless --script FILE [--seed N] [--data-dir DIR] [--settings FILE]\n"
                 "              [--record-audio FILE.wav]\n"
                 "       ornamo --verify FILE\n"
                 "\n"
                 "  --help              show this help\n"
                 "  --version           show the version\n"
                 "  --data-dir DIR      keep the player's data in DIR\n"
                 "  --settings FILE     read settings from a JSON file\n"
                 "  --headless          run without a window (needs --script)\n"
                 "  --script FILE       run a scripted session and print its dumps\n"
                 "  --seed N            seed of the random draws (default 1 with --headless, else a\n"
                 "                      fresh one each run)\n"
                 "  --record-audio FILE write what a scripted session sounds like to a WAV file\n"
                 "  --verify FILE       play a replay again without a window and print its result as\n"
                 "                      JSON (exit 2 when it is cut, altered, too large or of another\n"
                 "                      version)\n"
                 "\n"
                 "Keys: arrows or A/D/S/W move and turn, Space drops, Escape pauses and continues, F11 or Alt+Enter\n"
                 "switches fullscreen. Gamepads: d-pad or left stick moves, A turns, B or the right\n"
                 "shoulder drops, Start pauses and continues.\n";
}

}  // namespace

// Hands back the code so that a caller can report and leave in one statement, as in return
// Usage(...), also where it returns an optional exit code.
int Usage(const std::string& message) {
    std::cerr << "ornamo: " << message << "\n(try ornamo --help)\n";
    return EXIT_USAGE;
}

// Reads from left to right and stops at the first argument that ends the run. When an option is
// repeated, the last value wins.
CommandLine ReadCommandLine(int argc, char** argv) {
    CommandLine read;
    Options& o = read.options;
    // Returns a copy of what has been read so far, with the exit code set; callers must look at
    // exit before they use the options.
    auto end = [&read](int code) {
        read.exit = code;
        return read;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the argument after the option and moves i past it, so the loop does not read it
        // again as an option. It is taken as it stands, even when it begins with dashes: in
        // "--script --headless" the script is named "--headless". False means that the command
        // line ended first, and then neither i nor the target changes.
        auto value = [&](std::optional<std::string>& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        // Acts at once: arguments after it are never looked at, while a bad one before it has
        // already ended the run.
        if (a == "--help" || a == "-h") {
            PrintHelp();
            return end(0);
        } else if (a == "--version") {
            std::cout << "ornamo " ORNAMO_VERSION "\n";
            return end(0);
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--script") {
            if (!value(o.script)) return end(Usage("--script needs a file"));
        } else if (a == "--data-dir") {
            if (!value(o.dataDir)) return end(Usage("--data-dir needs a folder"));
        } else if (a == "--settings") {
            if (!value(o.settingsFile)) return end(Usage("--settings needs a file"));
        } else if (a == "--record-audio") {
            if (!value(o.recordAudio)) return end(Usage("--record-audio needs a file"));
        } else if (a == "--verify") {
            if (!value(o.verify)) return end(Usage("--verify needs a replay file"));
        } else if (a == "--seed") {
            std::optional<std::string> s;
            if (!value(s)) return end(Usage("--seed needs a number"));
            // The limit given here is what makes the narrowing to 32 bits below lossless.
            const auto n = engine::ParseWholeNumber(*s, UINT32_MAX);
            if (!n) return end(Usage("--seed needs a whole number from 0 to 4294967295"));
            o.seed = static_cast<uint32_t>(*n);
        } else {
            return end(Usage("unknown argument " + engine::QuoteForMessage(a)));
        }
    }
    return read;
}

// The first rule broken gives the message, so --headless with --verify but no script is told about
// the missing script. Nothing means that the options fit together.
std::optional<int> CheckScriptedOptions(const Options& o) {
    if (o.headless && !o.script) return Usage("--headless needs --script FILE");
    if (o.script && !o.headless) return Usage("--script runs only with --headless");
    if (o.recordAudio && !o.headless) return Usage("--record-audio runs only with --headless");
    if (o.verify && (o.headless || o.script || o.recordAudio))
        return Usage("--verify runs on its own, without --headless, --script or --record-audio");
    return std::nullopt;
}

// Must run before anything takes values from AppSettings::Current(), since a settings file
// replaces the whole object.
std::optional<int> ReadSettings(const Options& o) {
    auto& settings = KestrelGame::AppSettings::Current();
    if (o.settingsFile) {
        std::string error;
        // Loaded into a value of its own, so a file that cannot be used leaves the current
        // settings untouched.
        auto loaded = KestrelGame::AppSettings::Load(*o.settingsFile, error);
        if (!loaded) return Usage(error);
        settings = *loaded;
    }
    // Comes after the file so that --data-dir wins over a folder named there.
    if (o.dataDir) settings.dataDir = *o.dataDir;
    return std::nullopt;
}

// The opener is passed in because the store differs by platform: SQLite on a desktop, the page's
// own store in a browser. It is called only once the folder exists.
std::unique_ptr<engine::Prefs> OpenPrefs(const std::string& dir, PrefsOpener open) {
    if (dir.empty()) return engine::MakeMemoryPrefs();
    std::error_code ec;
    // Makes missing parent folders too, and a folder that is already there is no error. With the
    // error code passed in, a failure arrives in ec rather than as an exception, and the run goes
    // on in memory.
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        engine::Log::Error("the data folder " + dir + " cannot be made (" + ec.message() + "); this run keeps nothing");
        return engine::MakeMemoryPrefs();
    }
    return open(dir);
}

// Takes over prefs. The seed is chosen by whether one was given, not by its value, so --seed 0
// gives 0; without --seed a headless run gets 1 and a windowed one a random number.
engine::EngineOptions EngineOptionsFor(std::unique_ptr<engine::Prefs> prefs, const Options& options,
                                       const KestrelGame::AppSettings& settings, const std::string& dir) {
    engine::EngineOptions e;
    e.prefs = std::move(prefs);
    // A player's games must not repeat from one run to the next (nor match another player's:
    // the verified board counts a game, known by its seed, for one player only).
    e.seed = options.seed ? *options.seed : options.headless ? 1u : std::random_device{}();
    e.httpTimeoutSeconds = settings.httpTimeoutSeconds;
    e.dataDir = dir;
    e.canvas = scenes::CANVAS;
    return e;
}

// Both services are installed globally, replacing what was set before. The settings must be final
// by now, because the endpoint and token are read from them here.
void ConnectAccounts(const KestrelGame::AppSettings& settings, const std::string& dir, bool askDesktop) {
    sdk::SetSocial(std::make_unique<sdk::DesktopSocial>(settings.socialEndpoint, settings.socialAppToken));
    platform::SetSecrets(platform::MakePlayerSecrets(dir, askDesktop));
}

}  // namespace program
