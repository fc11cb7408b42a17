#pragma once
// What the desktop's window and the browser's canvas share: SDL started, the window with its
// renderer, the game's drawing on it and the game's sound on SDL's audio.
#include <SDL.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "engine/Platform.h"
#include "platform/device/SdlInput.h"

namespace engine {
class Engine;
}  // namespace engine

namespace platform {

class Renderer;
class MixerAudio;

// The window has no renderer: neither an accelerated nor a software one could be made.
struct NoRenderer : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class SdlWindow {
public:
    // Starts SDL's video and events and the PNG decoder. Throws std::runtime_error
    // ("the `system` could not start: ...") when SDL cannot start.
    explicit SdlWindow(const std::string& system);
    // Gives back the sound, the drawing, the window and SDL, in that order.
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // Opens the window. Throws std::runtime_error ("the `name` could not be opened: ...").
    void Open(const std::string& title, int x, int y, int width, int height, Uint32 flags, const std::string& name);
    // Gives the open window its renderer (accelerated, else in software), the game's drawing on
    // it and the sound, whose device opens with the first picture. Throws NoRenderer when
    // there is no renderer.
    void AttachRenderer();
    // The game's drawing and sound without the renderer yet: the first Draw makes the first
    // picture's pixels, then the renderer (AttachRenderer), then draws it. A browser makes a
    // canvas's renderer slowly, and does so meanwhile in part.
    void AttachRendererAtFirstPicture();

    [[nodiscard]] SDL_Window* Window() const { return window_; }
    [[nodiscard]] SDL_Renderer* SdlRenderer() const { return sdlRenderer_; }
    [[nodiscard]] bool HasRenderer() const { return sdlRenderer_ != nullptr; }
    [[nodiscard]] Renderer& Drawing() { return *renderer_; }
    [[nodiscard]] MixerAudio& Sound() { return *audio_; }
    // The renderer's output in pixels (before there is a renderer, the window's size in pixels).
    [[nodiscard]] engine::ScreenSize Screen() const;
    // How window points map to the drawing now.
    [[nodiscard]] PointerScale Scale() const;

    // The next frame is drawn whole, changed or not.
    void Redraw() { redraw_ = true; }
    // The renderer lost its textures: they are made again and the next frame drawn whole.
    void RenderReset();
    // Draws the engine's picture when it changed, or whole when a redraw is due or nothing was
    // shown yet; false when nothing was drawn, so there is nothing to present. Throws
    // NoRenderer when the renderer it makes (AttachRendererAtFirstPicture) cannot be made.
    [[nodiscard]] bool Draw(engine::Engine& engine);
    // Whether the first picture has been shown.
    [[nodiscard]] bool Shown() const { return shown_; }
    // The first picture is on the screen: the sound device opens now, since it takes a
    // while and the first picture does not wait for it.
    void FirstShown();

    // Renders the engine's screen at the output's size into a PNG at `path`.
    bool Screenshot(engine::Engine& engine, const std::string& path);

private:
    SDL_Window* window_ = nullptr;
    SDL_Renderer* sdlRenderer_ = nullptr;
    std::unique_ptr<Renderer> renderer_;
    std::unique_ptr<MixerAudio> audio_;
    bool shown_ = false;
    bool redraw_ = true;
};

// The address a game's link may open (see DesktopAddress), or empty with a warning.
[[nodiscard]] std::string OpenableAddress(const std::string& address);

}  // namespace platform
