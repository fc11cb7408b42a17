// Ornamo: command line, settings, engine start.
#ifndef ORNAMO_WEB
#include <malloc.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "art/AppIcon.h"
#include "art/ArtLibrary.h"
#include "art/SoundArt.h"
#include "art/WavWriter.h"
#include "engine/CommandText.h"
#include "engine/Engine.h"
#include "platform/render/Fonts.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#ifdef ORNAMO_WEB
#include "platform/web/WebPlatform.h"
#include "platform/web/WebPrefs.h"
#else
#include "platform/headless/HeadlessPlatform.h"
#include "platform/headless/Script.h"
#include "platform/desktop/SdlPlatform.h"
#endif
#include "player/AppSettings.h"
#include "layouts/Scenes.h"
#include "sdk/Analytics.h"
#include "sdk/DesktopSocial.h"
#include "sdk/NativeDialog.h"
#include "platform/secrets/SecretStore.h"
#include "platform/store/SqlitePrefs.h"

namespace {

// Exit status for a command line, settings file, script or recording path that cannot be used.
// Trouble with the surroundings, such as a window that does not open, ends with 1 instead.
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
                 "Keys: arrows or A/D/S/W move and turn, Space drops, Escape pauses and continues, F11 or Alt+Enter\n"
                 "switches fullscreen. Gamepads: d-pad or left stick moves, A turns, B or the right\n"
                 "shoulder drops, Start pauses and continues.\n";
}

// Returns the exit status so that main can report and leave in one statement; LoadScript wants
// just the message and drops the value. The text goes to standard error, apart from the dumps a
// session prints on standard output.
int Usage(const std::string& message) {
    std::cerr << "ornamo: " << message << "\n(try ornamo --help)\n";
    return EXIT_USAGE;
}

#ifndef ORNAMO_WEB
// Reads and checks the script of a headless session; nothing (and a message
// on standard error) when it cannot run.
std::optional<std::vector<engine::ScriptStep>> LoadScript(const std::string& path) {
    // The error_code overloads keep the filesystem calls from throwing. A path that does not exist
    // is neither a folder nor a regular file, so it passes both tests below and is reported when
    // the stream fails to open.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // A folder needs its own test: on Linux a stream can open one and fail only at the first read,
    // which would look like an empty script.
    if (std::filesystem::is_directory(status)) {
        Usage("the script is a folder, not a file: " + engine::QuoteForMessage(path));
        return std::nullopt;
    }
    // Only a regular file has a size worth asking for; a pipe goes straight on to the parser. A
    // size that cannot be read is no reason to stop either, since the open below decides.
    if (std::filesystem::is_regular_file(status)) {
        const auto size = std::filesystem::file_size(path, ec);
        if (!ec && size > engine::MAX_SCRIPT_BYTES) {
            Usage("the script " + engine::QuoteForMessage(path) + " is larger than 16 MB");
            return std::nullopt;
        }
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Usage("the script cannot be read: " + engine::QuoteForMessage(path));
        return std::nullopt;
    }
    std::string error;
    // The parser gets the scene check as a callback, so the names in a script can be tested here,
    // before the engine exists and any scene is registered.
    auto parsed = engine::ParseScript(in, error, [](std::string_view name) { return scenes::Exists(name); });
    if (!parsed) Usage(engine::QuoteForMessage(path) + ": " + error);
    return parsed;
}

#endif

// An empty folder name means that nothing is kept on disk. A folder that cannot be made is logged
// and leads to the same memory store, so the player can still play. This runs inside the prepared
// task of main, which hands the result over through its future.
std::unique_ptr<engine::Prefs> OpenPrefs(const std::string& dir) {
    if (dir.empty()) return engine::MakeMemoryPrefs();
    std::error_code ec;
    // A folder that already exists is not an error here, so later runs pass through the same call.
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        engine::Log::Error("the data folder " + dir + " cannot be made (" + ec.message() + "); this run keeps nothing");
        return engine::MakeMemoryPrefs();
    }
#ifdef ORNAMO_WEB
    return engine::MakeWebPrefs(dir);
#else
    return engine::MakeSqlitePrefs(dir + "/prefs.db");
#endif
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
            const auto n = engine::ParseWholeNumber(*s, UINT32_MAX);
            if (!n) return Usage("--seed needs a whole number from 0 to 4294967295");
            seed = static_cast<uint32_t>(*n);
        } else {
            return Usage("unknown argument " + engine::QuoteForMessage(a));
        }
    }
#ifdef ORNAMO_WEB
    // The page passes the data folder and the settings; scripted sessions run on a desktop.
    if (headless) return Usage("--headless runs only on a desktop");
#endif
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

#ifndef ORNAMO_WEB
    std::vector<engine::ScriptStep> steps;
    if (headless) {
        auto parsed = LoadScript(*script);
        if (!parsed) return EXIT_USAGE;
        steps = std::move(*parsed);
    }
#endif

    // A scripted session keeps data only where it is told to, so runs repeat.
    std::string dir = settings.dataDir;
    if (!headless && dir.empty()) {
        std::string error;
        auto found = KestrelGame::AppSettings::DefaultDataDir(error);
        if (!found) {
            std::cerr << "ornamo: " << error << '\n';
            return 1;
        }
        dir = *found;
    }

    art::WavWriter recording;
    if (recordAudio) {
        std::string error;
        if (!recording.Open(*recordAudio, engine::AUDIO_RATE, error))
            return Usage("the recording cannot be written to " + engine::QuoteForMessage(*recordAudio) + ": " + error);
    }

    // The sounds are synthesized and the player's data opened while the window
    // opens, which is most of the wait for the first picture.
#ifdef ORNAMO_WEB
    // A page has one thread: the data comes before the first picture, the sound
    // effects one a frame after it.
    auto prepared = std::async(std::launch::deferred, [&dir] {
        art::LoadArt(art::EffectTiming::Later);
        return OpenPrefs(dir);
    });
    std::unique_ptr<engine::Platform> platform;
    try {
        platform = std::make_unique<engine::WebPlatform>(engine::WebOptions{"Ornamo", settings.httpTimeoutSeconds});
    } catch (const std::exception& e) {
        std::cerr << "ornamo: " << e.what() << '\n';
        return 1;
    }
    if (settings.fontFile.empty()) settings.fontFile = engine::web::REGULAR_FONT;
    if (settings.boldFontFile.empty()) settings.boldFontFile = engine::web::BOLD_FONT;
    engine::Fonts::SetFiles(settings.fontFile, settings.boldFontFile);
#else
    // The fonts are looked up there too; nothing reads their files before that is done.
    engine::Fonts::SetFiles(settings.fontFile, settings.boldFontFile);
    auto prepared = std::async(std::launch::async, [&dir] {
        art::LoadArt();
        (void)engine::Fonts::File(false);
        (void)engine::Fonts::File(true);
        return OpenPrefs(dir);
    });
    std::unique_ptr<engine::Platform> platform;
    if (headless) {
        // The window size of the settings is the screen that screenshots show.
        auto headlessPlatform =
            std::make_unique<engine::HeadlessPlatform>(engine::ScreenSize{settings.windowWidth, settings.windowHeight});
        headlessPlatform->SetHttpTimeout(settings.httpTimeoutSeconds);
        platform = std::move(headlessPlatform);
    } else {
        try {
            // The window's icon is the desktop's icon, drawn at a size window systems scale well.
            constexpr int WINDOW_ICON_SIZE = 128;
            platform = std::make_unique<engine::SdlPlatform>(engine::WindowOptions{
                settings.windowWidth, settings.windowHeight, scenes::WINDOW_TITLE, settings.fullscreen,
                dir.empty() ? std::string() : dir + "/window.json", settings.httpTimeoutSeconds, WINDOW_ICON_SIZE,
                art::MakeAppIcon(WINDOW_ICON_SIZE).pixels});
        } catch (const std::exception& e) {
            std::cerr << "ornamo: " << e.what() << '\n';
            return 1;
        }
    }
#endif

    engine::EngineOptions options;
    options.prefs = prepared.get();
#ifndef ORNAMO_WEB
    // Making the sounds needs scratch buffers; give them back to the system.
    malloc_trim(0);
#endif
    options.seed = seed;
    options.httpTimeoutSeconds = settings.httpTimeoutSeconds;
    options.dataDir = dir;
    options.canvas = scenes::CANVAS;
    engine::Engine engine(std::move(platform), std::move(options));
    if (recordAudio) engine.StartRecording();
#ifndef ORNAMO_WEB
    // A page keeps no event log of its own.
    if (!dir.empty()) sdk::SetAnalytics(std::make_unique<sdk::FileAnalytics>(dir));
#endif
    sdk::SetSocial(std::make_unique<sdk::DesktopSocial>(settings.socialEndpoint, settings.socialAppToken));
    // The database's refresh token: in the desktop's secret store when one answers, else in a
    // file of the data folder only the player can read. A scripted session keeps it in its
    // data folder only, so runs repeat; without one, in memory.
    platform::SetSecrets(platform::MakePlayerSecrets(dir, !headless));
#ifdef ORNAMO_WEB
    sdk::SetNativeDialog(std::make_unique<sdk::HostDialog>(
        [](const sdk::DialogRequest& r, sdk::HostDialog::Answer answer) {
            engine::web::ShowPageDialog(r.title, r.message, r.layout == 1, r.positiveLabel, r.negativeLabel,
                                        std::move(answer));
        },
        [] { engine::web::DismissPageDialog(); }));
    scenes::RegisterAll(engine);
    engine.LoadScene(scenes::FIRST_SCENE);
    // The page calls the frames from here on; main returns to the browser.
    engine.Run();
    return 0;
#else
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
    // The sound goes to the file frame by frame, so a long session needs no more
    // memory than a short one.
    std::vector<int16_t> pieces;
    std::string recordError;
    bool recordFailed = false;
    auto writePieces = [&] {
        engine.TakeRecording(pieces);
        return recording.Append(pieces.data(), pieces.size(), recordError);
    };
    std::function<bool()> afterFrame;
    if (recordAudio)
        afterFrame = [&] {
            if (writePieces()) return true;
            recordFailed = true;
            std::cerr << "ornamo: the recording could not be written to " << engine::QuoteForMessage(*recordAudio)
                      << ": " << recordError << "; the session stops\n";
            return false;
        };
    int rc = engine::RunScript(engine, steps, std::cout, std::cerr, afterFrame);
    engine.Shutdown();
    if (recordAudio && !recordFailed && !(writePieces() && recording.Finish(recordError))) {
        std::cerr << "ornamo: the recording could not be written to " << engine::QuoteForMessage(*recordAudio) << ": "
                  << recordError << '\n';
        rc = 1;
    }
    return rc;
#endif
}
