#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/Engine.h"
#include "engine/Prefs.h"
#include "engine/Refusal.h"
#include "scenes/Scenes.h"
#include "platform/headless/HeadlessPlatform.h"

namespace support {

// Every test engine is laid out on the game's canvas.
inline constexpr engine::Vec2 CANVAS = scenes::CANVAS;

// Engine options as the game gives them, with `seed` and the data folder.
[[nodiscard]] inline engine::EngineOptions GameOptions(uint32_t seed = 0, std::string dataDir = {}) {
    engine::EngineOptions options;
    options.seed = seed;
    options.dataDir = std::move(dataDir);
    options.canvas = CANVAS;
    return options;
}

// The headless platform with a wall clock that moves a little at every reading,
// as a device's clock does while a frame is worked out. Frame time stays the
// headless step.
class RunningClockPlatform final : public engine::Platform {
public:
    RunningClockPlatform(std::unique_ptr<platform::HeadlessPlatform> inner, double secondsPerReading)
        : inner_(std::move(inner)), tick_(secondsPerReading) {}

    [[nodiscard]] double Now() const override { return inner_->Now(); }
    [[nodiscard]] double WallClockOrigin() const override {
        return inner_->WallClockOrigin() + tick_ * static_cast<double>(++readings_);
    }
    bool PollEvents(engine::Engine& e, engine::Input& in) override { return inner_->PollEvents(e, in); }
    void Present(engine::Engine& e) override { inner_->Present(e); }
    void WaitForNextFrame(int rate) override { inner_->WaitForNextFrame(rate); }
    [[nodiscard]] engine::ScreenSize Screen() const override { return inner_->Screen(); }
    [[nodiscard]] engine::AudioOutput& Audio() override { return inner_->Audio(); }
    std::unique_ptr<engine::HttpTransport> MakeTransport() override { return inner_->MakeTransport(); }
    bool OpenAddress(const std::string& address) override { return inner_->OpenAddress(address); }
    [[nodiscard]] bool NetworkReachable() const override { return inner_->NetworkReachable(); }
    [[nodiscard]] bool IsHeadless() const override { return true; }
    bool Screenshot(engine::Engine& e, const std::string& path) override { return inner_->Screenshot(e, path); }

private:
    std::unique_ptr<platform::HeadlessPlatform> inner_;
    double tick_;
    mutable uint64_t readings_ = 0;
};

struct WorldOptions {
    WorldOptions() {}  // not an aggregate: World({w, h}) stays a screen size
    engine::ScreenSize screen{450, 800};
    uint32_t seed = 0;
    std::unique_ptr<engine::Prefs> prefs;  // a memory store when empty
    std::string dataDir;                   // persistent data folder ("" = none)
    double clockTick = 0.0;                // > 0: the wall clock moves this much at each reading
    // The time limit of every HTTP request, and so of a frame's wait for answers: a
    // server that never answers fails the test in seconds.
    long httpTimeoutSeconds = 3;
};

// A headless engine with nothing in it; the game's tests load their scene into it.
struct World {
    platform::HeadlessPlatform* platform = nullptr;
    std::unique_ptr<engine::Engine> engine;

    explicit World(engine::ScreenSize screen = {450, 800}, uint32_t seed = 0) : World(Options(screen, seed)) {}
    explicit World(WorldOptions o) {
        // Tests provoke refusals on purpose; they read the log line instead of stopping.
        engine::SetRefusalsFatal(false);
        auto p = std::make_unique<platform::HeadlessPlatform>(o.screen);
        platform = p.get();
        p->SetHttpTimeout(o.httpTimeoutSeconds);
        engine::EngineOptions options = GameOptions(o.seed);
        options.httpTimeoutSeconds = static_cast<double>(o.httpTimeoutSeconds) + 1.0;
        options.prefs = std::move(o.prefs);
        options.dataDir = std::move(o.dataDir);
        std::unique_ptr<engine::Platform> used = std::move(p);
        if (o.clockTick > 0.0)
            used = std::make_unique<RunningClockPlatform>(
                std::unique_ptr<platform::HeadlessPlatform>(static_cast<platform::HeadlessPlatform*>(used.release())),
                o.clockTick);
        engine = std::make_unique<engine::Engine>(std::move(used), std::move(options));
    }
    static WorldOptions Options(engine::ScreenSize screen, uint32_t seed) {
        WorldOptions o;
        o.screen = screen;
        o.seed = seed;
        return o;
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
