#include "platform/device/SdlWindow.h"

#include <SDL_image.h>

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
    if (!sdlRenderer_) throw std::runtime_error(std::string("no renderer: ") + SDL_GetError());
    renderer_ = std::make_unique<Renderer>(sdlRenderer_);
    audio_ = std::make_unique<MixerAudio>();
}

engine::ScreenSize SdlWindow::Screen() const {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(sdlRenderer_, &w, &h);
    return {w, h};
}

void SdlWindow::RenderReset() {
    renderer_->ClearCaches();
    redraw_ = true;
}

bool SdlWindow::Draw(engine::Engine& engine) {
    const bool force = redraw_ || !shown_;
    redraw_ = false;
    return renderer_->DrawChanged(engine, force);
}

void SdlWindow::FirstShown() {
    shown_ = true;
    audio_->Open();
}

bool SdlWindow::Screenshot(engine::Engine& engine, const std::string& path) {
    const engine::ScreenSize s = Screen();
    return RenderToPng(engine, s.width, s.height, path);
}

std::string OpenableAddress(const std::string& address) {
    std::string target = engine::DesktopAddress(address);
    if (target.empty()) engine::Log::Warning("not an address this game opens: " + engine::Log::Outside(address));
    return target;
}

}  // namespace platform
