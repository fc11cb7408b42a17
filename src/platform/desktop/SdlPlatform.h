#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Address.h"
#include "engine/Platform.h"

struct SDL_Window;
struct SDL_Renderer;

namespace engine {

class Renderer;
class MixerAudio;
class SdlDesktop;
class WindowPresent;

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
};

// A real window with SDL2: renderer, input, SDL_mixer audio (silent when no
// device can be opened), the system browser for addresses.
class SdlPlatform final : public Platform {
public:
    // Throws std::runtime_error when no window can be opened.
    explicit SdlPlatform(const WindowOptions& options);
    ~SdlPlatform() override;

    [[nodiscard]] double Now() const override;
    [[nodiscard]] double WallClockOrigin() const override { return clockOrigin_; }
    bool PollEvents(Engine& engine, Input& input) override;
    void Present(Engine& engine) override;
    void WaitForNextFrame(int targetFrameRate) override;
    [[nodiscard]] ScreenSize Screen() const override;
    [[nodiscard]] AudioOutput& Audio() override;
    std::unique_ptr<HttpTransport> MakeTransport() override;
    bool OpenAddress(const std::string& address) override;
    [[nodiscard]] bool NetworkReachable() const override;
    [[nodiscard]] bool IsHeadless() const override { return false; }
    bool Screenshot(Engine& engine, const std::string& path) override;

private:
    using Clock = std::chrono::steady_clock;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* sdlRenderer_ = nullptr;
    std::unique_ptr<Renderer> renderer_;
    std::unique_ptr<WindowPresent> present_;
    std::unique_ptr<MixerAudio> audio_;
    std::unique_ptr<SdlDesktop> desktop_;
    Clock::time_point start_;
    Clock::time_point nextFrame_;
    double clockOrigin_ = 0.0;
    bool firstPresented_ = false;
    bool redraw_ = true;
    long httpTimeoutSeconds_ = 30;
};

}  // namespace engine
