/*
 * Logs an error when a scene lacks a singleton that its builder should have made, keeping a static
 * record per type name so that a request repeated frame after frame is logged once.
 */
#include "framework/KestrelSingleton.h"

#include <cstdint>
#include <map>

#include "engine/Log.h"

namespace KestrelGame {

void RefuseMissingSingleton(const std::string& typeName) {
    engine::Engine& e = engine::Engine::Get();
    // Once for each type in each scene loaded, not once a frame.
    struct Said {
        const engine::Engine* engine = nullptr;
        std::string scene;
        uint64_t frame = 0;
    };
    static std::map<std::string, Said> said;
    Said& last = said[typeName];
    const uint64_t frame = static_cast<uint64_t>(e.FrameCount());
    // A frame count below the recorded one means counting began again, so the message is due once
    // more.
    const bool again = last.engine == &e && last.scene == e.ActiveScene() && frame >= last.frame;
    last = {&e, e.ActiveScene(), frame};
    if (again) return;
    engine::Log::Error("no " + typeName + " in the scene " + e.ActiveScene() +
                       ": it is made by its scene's builder, not on demand, so nothing is done in its place");
}

}  // namespace KestrelGame
