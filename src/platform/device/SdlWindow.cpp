/*
 * Owns SDL's start and end, the window, its renderer and the sound. The constructor comes first,
 * then Open, then either AttachRenderer at once or AttachRendererAtFirstPicture, which leaves the
 * SDL renderer to the first Draw. After Draw returns true the caller presents the picture and
 * reports the first one with FirstShown; until then each Draw is forced whole.
 */
#include "platform/device/SdlWindow.h"

#include <SDL_image.h>

#include <algorithm>
#include <stdexcept>

#include "engine/Address.h"
#include "engine/Log.h"
#include "platform/render/Renderer.h"
#include "platform/render/Screenshot.h"
#include "platform/render/SdlLog.h"
#include "platform/sound/MixerAudio.h"

namespace platform {

SdlWindow::SdlWindow(const std::string& system) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    RouteSdlLog();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        throw std::runtime_error("the " + system + " could not start: " + SDL_GetError());
    IMG_Init(IMG_INIT_PNG);
}

SdlWindow::~SdlWindow() {
    // The Renderer goes while the SDL renderer it was attached to still exists, and SDL_Quit comes
    // last because the calls before it still need SDL.
    audio_.reset();
    renderer_.reset();
    if (sdlRenderer_) SDL_DestroyRenderer(sdlRenderer_);
    if (window_) SDL_DestroyWindow(window_);
    IMG_Quit();
    SDL_Quit();
}

void SdlWindow::Open(const std::string& title, int x, int y, int width, int height, Uint32 flags,
                     const std::string& name) {
    window_ = SDL_CreateWindow(title.c_str(), x, y, width, height, flags);
    if (!window_) throw std::runtime_error("the " + name + " could not be opened: " + SDL_GetError());
}

void SdlWindow::AttachRenderer() {
    sdlRenderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (!sdlRenderer_) sdlRenderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!sdlRenderer_) throw NoRenderer(std::string("no renderer: ") + SDL_GetError());
    // A Renderer is already there when AttachRendererAtFirstPicture made it; it is kept and
    // attached, so that what Prepare made in it is not thrown away.
    if (renderer_)
        renderer_->Attach(sdlRenderer_);
    else
        renderer_ = std::make_unique<Renderer>(sdlRenderer_);
    if (!audio_) audio_ = std::make_unique<MixerAudio>();
}

void SdlWindow::AttachRendererAtFirstPicture() {
    renderer_ = std::make_unique<Renderer>(nullptr);
    audio_ = std::make_unique<MixerAudio>();
}

engine::ScreenSize SdlWindow::Screen() const {
    int w = 0, h = 0;
    // Without a renderer the window itself is asked, so callers get a size in pixels even before
    // the first picture.
    if (sdlRenderer_)
        SDL_GetRendererOutputSize(sdlRenderer_, &w, &h);
    else
        SDL_GetWindowSizeInPixels(window_, &w, &h);
    return {w, h};
}

PointerScale SdlWindow::Scale() const {
    if (sdlRenderer_) return ScaleOf(window_, sdlRenderer_);
    int winW = 1, winH = 1, outW = 1, outH = 1;
    SDL_GetWindowSize(window_, &winW, &winH);
    SDL_GetWindowSizeInPixels(window_, &outW, &outH);
    return {static_cast<float>(outW) / static_cast<float>(std::max(1, winW)),
            static_cast<float>(outH) / static_cast<float>(std::max(1, winH)), outW, outH};
}

void SdlWindow::RenderReset() {
    renderer_->ClearCaches();
    redraw_ = true;
}

bool SdlWindow::Draw(engine::Engine& engine) {
    // Prepare has to come before AttachRenderer, as it works without an SDL renderer. If attaching
    // throws, sdlRenderer_ stays null and another Draw would try again.
    if (!sdlRenderer_) {
        renderer_->Prepare(engine);
        AttachRenderer();
    }
    const bool force = redraw_ || !shown_;
    // Cleared before drawing, so a Redraw asked for while the picture is drawn still counts for
    // the next frame.
    redraw_ = false;
    return renderer_->DrawChanged(engine, force);
}

void SdlWindow::FirstShown() {
    shown_ = true;
    audio_->Open();
}

bool SdlWindow::Screenshot(engine::Engine& engine, const std::string& path) {
    const engine::ScreenSize s = Screen();
    // Goes through RenderToPng and not the window's back buffer, so it needs no SDL renderer.
    return RenderToPng(engine, s.width, s.height, path);
}

std::string OpenableAddress(const std::string& address) {
    std::string target = engine::DesktopAddress(address);
    if (target.empty()) engine::Log::Warning("not an address this game opens: " + engine::Log::Outside(address));
    return target;
}

}  // namespace platform
