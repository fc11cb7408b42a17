#pragma once
#include <cstdint>
#include <memory>

#include "engine/Engine.h"
#include "engine/Refusal.h"
#include "engine/headless/HeadlessPlatform.h"

namespace support {

// A headless engine with nothing in it, for tests of the engine's own rules.
struct World {
    engine::HeadlessPlatform* platform = nullptr;
    std::unique_ptr<engine::Engine> engine;

    explicit World(engine::ScreenSize screen = {450, 800}, uint32_t seed = 0) {
        // Tests provoke refusals on purpose; they read the log line instead of stopping.
        engine::SetRefusalsFatal(false);
        auto p = std::make_unique<engine::HeadlessPlatform>(screen);
        platform = p.get();
        engine::EngineOptions options;
        options.seed = seed;
        engine = std::make_unique<engine::Engine>(std::move(p), std::move(options));
    }
    engine::Engine& operator*() { return *engine; }
    engine::Engine* operator->() { return engine.get(); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine->RunFrame();
    }
    // Runs frames until `seconds` of game time have passed since the start.
    void RunUntil(double seconds) {
        for (int guard = 0; engine->Time() < seconds - 1e-4 && guard < 100000; ++guard) engine->RunFrame();
    }
};

}  // namespace support
