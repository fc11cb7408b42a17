// Ornamo in a browser page: the page passes the data folder and the settings on the command
// line; the frames are the page's from the first picture on.
#include <emscripten.h>

#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "art/ArtLibrary.h"
#include "engine/Engine.h"
#include "game/GameManager.h"
#include "game/Replay.h"
#include "leaderboard/data/CountryItem.h"
#include "scenes/Scenes.h"
#include "main/Options.h"
#include "platform/render/Fonts.h"
#include "platform/web/WebPlatform.h"
#include "platform/web/WebPrefs.h"
#include "sdk/NativeDialog.h"

// The replay of the game on screen, or else of the last game played, as base64 ("" when no game
// has been played); valid until the next call. Lets whoever looks in (the browser test) take it.
extern "C" EMSCRIPTEN_KEEPALIVE const char* ornamo_web_replay() {
    static std::string text;
    text.clear();
    if (!engine::Engine::Exists()) return text.c_str();
    std::vector<uint8_t> bytes;
    if (const GameManager* gm = engine::Engine::Get().FindObjectOfType<GameManager>(); gm && gm->Recording().Started())
        bytes = gm->ReplayBytes();
    else
        bytes = GameManager::LastReplay();
    text = replay::ToBase64(bytes);
    return text.c_str();
}

int main(int argc, char** argv) {
    const program::CommandLine read = program::ReadCommandLine(argc, argv);
    if (read.exit) return *read.exit;
    const program::Options& options = read.options;
    // Scripted sessions run on a desktop.
    if (options.headless) return program::Usage("--headless runs only on a desktop");
    if (options.verify) return program::Usage("--verify runs only on a desktop");
    if (auto rc = program::CheckScriptedOptions(options)) return *rc;
    if (auto rc = program::ReadSettings(options)) return *rc;
    auto& settings = KestrelGame::AppSettings::Current();

    std::string dir = settings.dataDir;
    if (dir.empty()) {
        std::string error;
        auto found = KestrelGame::AppSettings::DefaultDataDir(error);
        if (!found) {
            std::cerr << "ornamo: " << error << '\n';
            return 1;
        }
        dir = *found;
    }

    std::unique_ptr<engine::Platform> platform;
    try {
        platform = std::make_unique<platform::WebPlatform>(platform::WebOptions{"Ornamo", settings.httpTimeoutSeconds});
    } catch (const std::exception& e) {
        std::cerr << "ornamo: " << e.what() << '\n';
        return 1;
    }
    platform::web::MarkStart("canvas");
    if (settings.fontFile.empty()) settings.fontFile = platform::web::REGULAR_FONT;
    if (settings.boldFontFile.empty()) settings.boldFontFile = platform::web::BOLD_FONT;
    platform::Fonts::SetFiles(settings.fontFile, settings.boldFontFile);

    // The page carries no flags in its data: each is fetched beside it when first shown.
    CountryItem::SetFlagAddress(platform::web::FLAG_ADDRESS);

    // A page has one thread: the data comes before the first picture, the sound
    // effects one a frame after it.
    art::LoadArt(art::EffectTiming::Later);
    auto prefs = program::OpenPrefs(dir, &platform::MakeWebPrefs);
    platform::web::MarkStart("store");
    engine::Engine engine(std::move(platform), program::EngineOptionsFor(std::move(prefs), options, settings, dir));
    platform::web::MarkStart("engine");
    // A page keeps no event log of its own.
    program::ConnectAccounts(settings, dir, true);
    sdk::SetNativeDialog(std::make_unique<sdk::HostDialog>(
        [](const sdk::DialogRequest& r, sdk::HostDialog::Answer answer) {
            platform::web::ShowPageDialog(r.title, r.message, r.layout == 1, r.positiveLabel, r.negativeLabel,
                                        std::move(answer));
        },
        [] { platform::web::DismissPageDialog(); }));
    scenes::RegisterAll(engine);
    engine.LoadScene(scenes::FIRST_SCENE);
    platform::web::MarkStart("scene");
    // The page calls the frames from here on; main returns to the browser.
    engine.Run();
    return 0;
}
