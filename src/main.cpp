// Ornamo: command line, settings, engine start.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "art/ArtLibrary.h"
#include "art/SoundArt.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/headless/HeadlessPlatform.h"
#include "engine/headless/Script.h"
#include "engine/sdl/SdlPlatform.h"
#include "framework/AppSettings.h"
#include "scenes/Scenes.h"
#include "sdk/Analytics.h"
#include "sdk/DesktopSocial.h"
#include "sdk/NativeDialog.h"

namespace {

constexpr int EXIT_USAGE = 2;

void PrintHelp() {
    std::cout << "Ornamo " ORNAMO_VERSION
                 " - a falling-block puzzle game\n"
                 "\n"
                 "usage: ornamo [--data-dir DIR] [--settings FILE]\n"
                 "       ornamo --headless --script FILE [--seed N] [--data-dir DIR] [--settings FILE]\n"
                 "              [--record-audio FILE.wav]\n"
                 "\n"
                 "  --help              show this help\n"
                 "  --version           show the version\n"
                 "  --data-dir DIR      keep the player's data in DIR\n"
                 "  --settings FILE     read settings from a JSON file\n"
                 "  --headless          run without a window (needs --script)\n"
                 "  --script FILE       run a scripted session and print its dumps\n"
                 "  --seed N            seed of the random draws (default 1)\n"
                 "  --record-audio FILE write what a scripted session sounds like to a WAV file\n"
                 "\n"
                 "Keys: arrows or A/D/S/W move and turn, Space drops, Escape pauses.\n";
}

int Usage(const std::string& message) {
    std::cerr << "ornamo: " << message << "\n(try ornamo --help)\n";
    return EXIT_USAGE;
}

std::string DefaultDataDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/ornamo";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/ornamo";
    return ".ornamo";
}

std::unique_ptr<engine::Prefs> OpenPrefs(const std::string& dir) {
    if (dir.empty()) return engine::MakeMemoryPrefs();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        engine::Log::Error("the data folder " + dir + " cannot be made (" + ec.message() + "); this run keeps nothing");
        return engine::MakeMemoryPrefs();
    }
    return engine::MakeSqlitePrefs(dir + "/prefs.db");
}

}  // namespace

int main(int argc, char** argv) {
    bool headless = false;
    std::optional<std::string> script, dataDir, settingsFile, recordAudio;
    uint32_t seed = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::optional<std::string>& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            PrintHelp();
            return 0;
        } else if (a == "--version") {
            std::cout << "ornamo " ORNAMO_VERSION "\n";
            return 0;
        } else if (a == "--headless") {
            headless = true;
        } else if (a == "--script") {
            if (!value(script)) return Usage("--script needs a file");
        } else if (a == "--data-dir") {
            if (!value(dataDir)) return Usage("--data-dir needs a folder");
        } else if (a == "--settings") {
            if (!value(settingsFile)) return Usage("--settings needs a file");
        } else if (a == "--record-audio") {
            if (!value(recordAudio)) return Usage("--record-audio needs a file");
        } else if (a == "--seed") {
            std::optional<std::string> s;
            if (!value(s)) return Usage("--seed needs a number");
            char* end = nullptr;
            const unsigned long n = std::strtoul(s->c_str(), &end, 10);
            if (s->empty() || *end != '\0' || s->front() == '-' || n > UINT32_MAX)
                return Usage("--seed needs a whole number from 0 to 4294967295");
            seed = static_cast<uint32_t>(n);
        } else {
            return Usage("unknown argument " + a);
        }
    }
    if (headless && !script) return Usage("--headless needs --script FILE");
    if (script && !headless) return Usage("--script runs only with --headless");
    if (recordAudio && !headless) return Usage("--record-audio runs only with --headless");

    auto& settings = KestrelGame::AppSettings::Current();
    if (settingsFile) {
        std::string error;
        auto loaded = KestrelGame::AppSettings::Load(*settingsFile, error);
        if (!loaded) return Usage(error);
        settings = *loaded;
    }
    if (dataDir) settings.dataDir = *dataDir;

    std::vector<engine::ScriptStep> steps;
    if (headless) {
        std::ifstream in(*script);
        if (!in) return Usage("the script cannot be read: " + *script);
        std::string error;
        auto parsed = engine::ParseScript(in, error, [](std::string_view name) { return scenes::Exists(name); });
        if (!parsed) return Usage(*script + ": " + error);
        steps = std::move(*parsed);
    }

    // A scripted session keeps data only where it is told to, so runs repeat.
    const std::string dir =
        headless ? settings.dataDir : (settings.dataDir.empty() ? DefaultDataDir() : settings.dataDir);

    std::unique_ptr<engine::Platform> platform;
    if (headless) {
        // The window size of the settings is the screen that screenshots show.
        platform =
            std::make_unique<engine::HeadlessPlatform>(engine::ScreenSize{settings.windowWidth, settings.windowHeight});
    } else {
        try {
            platform = std::make_unique<engine::SdlPlatform>(
                engine::WindowOptions{settings.windowWidth, settings.windowHeight, "Ornamo"});
        } catch (const std::exception& e) {
            std::cerr << "ornamo: " << e.what() << '\n';
            return 1;
        }
    }

    art::LoadArt();
    // Making the music needs large scratch buffers; give them back to the system.
    malloc_trim(0);
    engine::EngineOptions options;
    options.seed = seed;
    options.dataDir = dir;
    options.prefs = OpenPrefs(dir);
    engine::Engine engine(std::move(platform), std::move(options));
    if (recordAudio) engine.StartRecording();
    if (!dir.empty()) sdk::SetAnalytics(std::make_unique<sdk::FileAnalytics>(dir));
    sdk::SetSocial(std::make_unique<sdk::DesktopSocial>(settings.socialEndpoint, settings.socialAppToken));
    if (headless) {
        auto dialog = std::make_unique<sdk::ScriptedDialog>();
        sdk::ScriptedDialog* scripted = dialog.get();
        sdk::SetNativeDialog(std::move(dialog));
        engine::SetDialogAnswerer([scripted](bool positive) { return scripted->Answer(positive); });
    } else {
        sdk::SetNativeDialog(std::make_unique<sdk::SdlMessageDialog>());
    }
    scenes::RegisterAll(engine);
    engine.LoadScene(scenes::FIRST_SCENE);

    if (!headless) {
        engine.Run();
        return 0;
    }
    const int rc = engine::RunScript(engine, steps, std::cout, std::cerr);
    engine.Shutdown();
    if (recordAudio && !art::WriteWav(*recordAudio, engine.Recording())) {
        std::cerr << "ornamo: the recording could not be written to " << *recordAudio << '\n';
        return 1;
    }
    return rc;
}
