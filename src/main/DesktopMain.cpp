// The game in a window.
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

int RunDesktop(const Options& options, KestrelGame::AppSettings& settings) {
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

    auto prepared = PrepareAside(settings, dir);
    std::unique_ptr<engine::Platform> platform;
    try {
        // The window's icon is the desktop's icon, drawn at a size window systems scale well.
        constexpr int WINDOW_ICON_SIZE = 128;
        platform = std::make_unique<platform::SdlPlatform>(platform::WindowOptions{
            settings.windowWidth, settings.windowHeight, scenes::WINDOW_TITLE, settings.fullscreen,
            dir.empty() ? std::string() : dir + "/window.json", settings.httpTimeoutSeconds, WINDOW_ICON_SIZE,
            art::MakeAppIcon(WINDOW_ICON_SIZE).pixels});
    } catch (const std::exception& e) {
        std::cerr << "ornamo: " << e.what() << '\n';
        return 1;
    }

    engine::Engine engine(std::move(platform), EngineOptionsFor(Ready(prepared), options, settings, dir));
    StartServices(settings, dir, true);
    sdk::SetNativeDialog(std::make_unique<sdk::SdlMessageDialog>());
    scenes::RegisterAll(engine);
    engine.LoadScene(scenes::FIRST_SCENE);
    engine.Run();
    return 0;
}

}  // namespace program
