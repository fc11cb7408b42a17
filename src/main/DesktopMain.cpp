// The game in a window.
#include <malloc.h>

#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "art/AppIcon.h"
#include "engine/Engine.h"
#include "scenes/Scenes.h"
#include "main/Native.h"
#include "platform/desktop/SdlPlatform.h"
#include "sdk/NativeDialog.h"

namespace program {

// Blocks of this size and more are mapped on their own and given back whole when
// freed: the GL driver's copies of our pictures come and go in such sizes, and
// in the heap their room stays taken between the others (about 3 MB of the
// window's memory). The allocator would otherwise raise the bound to the
// largest block freed so far.
constexpr int OWN_MAPPING_BYTES = 64 * 1024;

int RunDesktop(const Options& options, KestrelGame::AppSettings& settings) {
    mallopt(M_MMAP_THRESHOLD, OWN_MAPPING_BYTES);
    platform::ReportStartStep("main");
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

    // Started once the window is open: beside SDL's start it would slow it down as much as
    // it saves, beside the GL driver's making of the renderer it costs the first picture nothing.
    Prepared prepared;
    std::unique_ptr<engine::Platform> platform;
    try {
        // The window's icon is the desktop's icon, drawn at a size window systems scale well.
        constexpr int WINDOW_ICON_SIZE = 128;
        auto icon = art::MakeAppIcon(WINDOW_ICON_SIZE).pixels;
        platform::ReportStartStep("icon");
        platform = std::make_unique<platform::SdlPlatform>(platform::WindowOptions{
            settings.windowWidth, settings.windowHeight, scenes::WINDOW_TITLE, settings.fullscreen,
            dir.empty() ? std::string() : dir + "/window.json", settings.httpTimeoutSeconds, WINDOW_ICON_SIZE,
            std::move(icon), [&] { prepared = PrepareAside(settings, dir); }});
    } catch (const std::exception& e) {
        std::cerr << "ornamo: " << e.what() << '\n';
        return 1;
    }

    auto prefs = Ready(prepared);
    platform::ReportStartStep("store");
    engine::Engine engine(std::move(platform), EngineOptionsFor(std::move(prefs), options, settings, dir));
    platform::ReportStartStep("engine");
    StartServices(settings, dir, true);
    sdk::SetNativeDialog(std::make_unique<sdk::SdlMessageDialog>());
    scenes::RegisterAll(engine);
    platform::ReportStartStep("services");
    engine.LoadScene(scenes::FIRST_SCENE);
    platform::ReportStartStep("scene");
    try {
        engine.Run();
    } catch (const platform::NoRenderer& e) {
        // Made with the first picture.
        std::cerr << "ornamo: " << e.what() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace program
