#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Address.h"
#include "engine/Platform.h"
#include "platform/device/SdlWindow.h"

namespace platform {

class SdlDesktop;
class WindowPresent;
class GlDriverWarmUp;

struct WindowOptions {
    int width = 450;
    int height = 800;
    std::string title;  // the window's title, the game's name
    bool fullscreen = false;    // start fullscreen, whatever was remembered
    std::string placementFile;  // where the window's placement is remembered; empty: nowhere
    long httpTimeoutSeconds = 30;  // time limit of every HTTP request
    // The window's own icon, iconSize x iconSize straight RGBA pixels (r | g<<8 | b<<16 | a<<24),
    // top row first; none when iconSize is 0 or the pixels do not fill it.
    int iconSize = 0;
    std::vector<uint32_t> iconPixels;
    // Called once the window is open, before its renderer is made (which takes the GL driver
    // a while): work that can go on beside it starts there.
    std::function<void()> whileRendererIsMade;
};

// With ORNAMO_REPORT_FIRST_FRAME set in the environment, writes `start step STEP SECONDS`
// (wall-clock seconds since 1970) to standard error: where the start-up's time goes, for
// scripts/bench-window. Does nothing otherwise.
void ReportStartStep(const char* step);

// A real window with SDL2 (its renderer made at the first picture, once that picture's pixels
// are made, while the GL driver's libraries load beside them): renderer, input, the game's own mixer on SDL's audio (silent when no
// device can be opened), the system browser for addresses.
class SdlPlatform final : public engine::Platform {
public:
    // Throws std::runtime_error when no window can be opened; the first Present throws
    // NoRenderer when the window can have no renderer.
    explicit SdlPlatform(const WindowOptions& options);
    ~SdlPlatform() override;

    [[nodiscard]] double Now() const override;
    [[nodiscard]] double WallClockOrigin() const override { return clockOrigin_; }
    bool PollEvents(engine::Engine& engine, engine::Input& input) override;
    void Present(engine::Engine& engine) override;
    void WaitForNextFrame(int targetFrameRate) override;
    [[nodiscard]] engine::ScreenSize Screen() const override;
    [[nodiscard]] engine::AudioOutput& Audio() override;
    std::unique_ptr<engine::HttpTransport> MakeTransport() override;
    bool OpenAddress(const std::string& address) override;
    [[nodiscard]] bool NetworkReachable() const override;
    [[nodiscard]] bool IsHeadless() const override { return false; }
    [[nodiscard]] float PixelsPerPoint() const override { return window_.Scale().x > 0 ? window_.Scale().x : 1.0f; }
    bool Screenshot(engine::Engine& engine, const std::string& path) override;

private:
    using Clock = std::chrono::steady_clock;
    // The first picture's pixels, then the renderer and how the window is presented.
    void AttachRenderer(engine::Engine& engine);
    // First, so that it goes last: the window outlives what draws on it and what watches it.
    SdlWindow window_;
    std::unique_ptr<WindowPresent> present_;
    std::unique_ptr<SdlDesktop> desktop_;
    std::unique_ptr<GlDriverWarmUp> warmUp_;
    Clock::time_point start_;
    Clock::time_point nextFrame_;
    double clockOrigin_ = 0.0;
    long httpTimeoutSeconds_ = 30;
};

}  // namespace platform
