#pragma once
#include <memory>
#include <vector>

#include "engine/Audio.h"
#include "engine/Platform.h"

namespace platform {

// An audio output that plays nothing; the engine still keeps every source's state.
class SilentAudio final : public engine::AudioOutput {
public:
    void Play(uint64_t, const engine::ClipPtr&, bool, float) override {}
    void Stop(uint64_t) override {}
    void Pause(uint64_t) override {}
    void Resume(uint64_t) override {}
    void SetVolume(uint64_t, float) override {}
};

// No window: simulated time that advances exactly 1/60 s per frame, for the
// frame time and the wall clock alike, starting at a fixed date.
class HeadlessPlatform final : public engine::Platform {
public:
    static constexpr double STEP = 1.0 / 60.0;
    // 2026-03-02 09:00:00, read as local time.
    static constexpr double START_CLOCK = 1772442000.0;

    explicit HeadlessPlatform(engine::ScreenSize screen = {450, 800}) : screen_(screen) {}

    [[nodiscard]] double Now() const override { return static_cast<double>(steps_) * STEP; }
    [[nodiscard]] double WallClockOrigin() const override { return START_CLOCK; }
    // Each frame's time passes as the frame begins, so the first frame, like
    // every other, lasts one step.
    bool PollEvents(engine::Engine&, engine::Input&) override {
        ++steps_;
        return true;
    }
    void Present(engine::Engine&) override {}
    void WaitForNextFrame(int) override {}
    [[nodiscard]] engine::ScreenSize Screen() const override { return screen_; }
    [[nodiscard]] engine::AudioOutput& Audio() override { return audio_; }
    std::unique_ptr<engine::HttpTransport> MakeTransport() override;
    bool OpenAddress(const std::string&) override { return true; }
    [[nodiscard]] bool NetworkReachable() const override { return reachable_; }
    [[nodiscard]] bool IsHeadless() const override { return true; }
    bool Screenshot(engine::Engine& engine, const std::string& path) override;

    void SetScreen(engine::ScreenSize s) { screen_ = s; }
    void SetReachable(bool r) { reachable_ = r; }
    // The time limit of every HTTP request of transports made from now on.
    void SetHttpTimeout(long seconds) { httpTimeoutSeconds_ = seconds; }
    // Lets tests move the clock without running frames.
    void Advance(double seconds) { steps_ += static_cast<uint64_t>(seconds / STEP + 0.5); }

private:
    engine::ScreenSize screen_;
    uint64_t steps_ = 0;
    bool reachable_ = true;
    long httpTimeoutSeconds_ = 30;
    SilentAudio audio_;
};

}  // namespace platform
