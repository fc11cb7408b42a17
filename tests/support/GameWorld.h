#pragma once
#include <memory>
#include <string_view>
#include <utility>

#include "art/ArtLibrary.h"
#include "engine/Engine.h"
#include "scenes/Scenes.h"
#include "platform/headless/HeadlessPlatform.h"
#include "tests/support/World.h"

namespace support {

// The game's pictures and sounds, made once for the whole test program.
inline void LoadArtOnce() {
    static const bool loaded = [] {
        art::LoadArt();
        return true;
    }();
    (void)loaded;
}

// The game as its tests start it: the art loaded, a World with every scene registered, and
// `scene` (when named) loaded at the first frame. A fixture that keeps only the engine takes
// StartGame(...).engine.
[[nodiscard]] inline World StartGame(std::string_view scene, WorldOptions options = {}) {
    LoadArtOnce();
    World world(std::move(options));
    scenes::RegisterAll(*world);
    if (!scene.empty()) world->LoadScene(scene);
    return world;
}

// The options of a game started with this seed on the default screen.
[[nodiscard]] inline WorldOptions Seeded(uint32_t seed) { return World::Options({450, 800}, seed); }

}  // namespace support
