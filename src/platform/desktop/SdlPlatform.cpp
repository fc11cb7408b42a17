#include "platform/desktop/SdlPlatform.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/Http.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "platform/render/Renderer.h"
#include "platform/render/Screenshot.h"
#include "platform/sound/MixerAudio.h"
#include "platform/desktop/SdlDesktop.h"
#include "platform/desktop/WindowPresent.h"
#include "platform/device/SdlInput.h"
#include "platform/net/CurlTransport.h"

namespace engine {
namespace {

// The icon the window system shows for the window (its title bar, the task switcher). SDL
// copies the pixels; a window without one keeps the system's default.
void SetWindowIcon(SDL_Window* window, int size, const std::vector<uint32_t>& pixels) {
    if (size <= 0 || pixels.size() != static_cast<size_t>(size) * static_cast<size_t>(size)) return;
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels.data()), size, size, 32,
                                                           size * 4, SDL_PIXELFORMAT_RGBA32);
    if (!icon) {
        Log::Warning(std::string("the window keeps the system's icon: ") + SDL_GetError());
        return;
    }
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

}  // namespace

SdlPlatform::SdlPlatform(const WindowOptions& options) : httpTimeoutSeconds_(options.httpTimeoutSeconds) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        throw std::runtime_error(std::string("the window system could not start: ") + SDL_GetError());
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        Log::Warning(std::string("no gamepads this run: ") + SDL_GetError());
    IMG_Init(IMG_INIT_PNG);
    const WindowOpening at =
        SdlDesktop::Opening(options.placementFile, options.width, options.height, options.fullscreen);
    const int centred = static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(at.display));
    // Hidden until its first picture is drawn: the player never sees an empty window.
    window_ = SDL_CreateWindow(options.title.c_str(), at.position ? at.position->first : centred,
                               at.position ? at.position->second : centred, at.width, at.height,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (!window_) throw std::runtime_error(std::string("the window could not be opened: ") + SDL_GetError());
    SetWindowIcon(window_, options.iconSize, options.iconPixels);
    desktop_ = std::make_unique<SdlDesktop>(window_, options.placementFile, at.position);
    if (at.fullscreen) desktop_->ToggleFullscreen();
    sdlRenderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (!sdlRenderer_) sdlRenderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!sdlRenderer_) throw std::runtime_error(std::string("no renderer: ") + SDL_GetError());
    renderer_ = std::make_unique<Renderer>(sdlRenderer_);
    present_ = std::make_unique<WindowPresent>(sdlRenderer_);
    renderer_->KeepPicture(present_->KeepsPicture());
    audio_ = std::make_unique<MixerAudio>();
    start_ = Clock::now();
    nextFrame_ = start_;
    // The wall clock follows the monotonic clock from the date at start, so a
    // change of the system's date or of daylight saving time cannot jump it.
    clockOrigin_ = LocalClockNow();
}

SdlPlatform::~SdlPlatform() {
    if (desktop_) desktop_->SavePlacement();
    desktop_.reset();
    audio_.reset();
    renderer_.reset();
    present_.reset();
    if (sdlRenderer_) SDL_DestroyRenderer(sdlRenderer_);
    if (window_) SDL_DestroyWindow(window_);
    IMG_Quit();
    SDL_Quit();
}

double SdlPlatform::Now() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

bool SdlPlatform::PollEvents(Engine& engine, Input& input) {
    bool keepRunning = true;
    const PointerScale scale = ScaleOf(window_, sdlRenderer_);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // An uncovered, restored or resized window is drawn again at once.
        if (e.type == SDL_WINDOWEVENT &&
            (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
             e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
             e.window.event == SDL_WINDOWEVENT_MAXIMIZED))
            redraw_ = true;
        if (desktop_->Handle(e, engine, input) || TranslateInput(e, scale, engine, input)) continue;
        switch (e.type) {
            case SDL_QUIT:
                keepRunning = false;
                break;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                renderer_->ClearCaches();
                redraw_ = true;
                break;
            default:
                break;
        }
    }
    desktop_->AfterEvents(engine);
    return keepRunning;
}

void SdlPlatform::Present(Engine& engine) {
    // A frame whose picture did not change is neither drawn nor presented.
    const bool force = redraw_ || !firstPresented_;
    redraw_ = false;
    if (!renderer_->DrawChanged(engine, force)) return;
    if (!firstPresented_) SDL_ShowWindow(window_);
    present_->Present(renderer_->Drawn());
    if (!firstPresented_) {
        firstPresented_ = true;
        // Start-up is measured from outside (scripts/bench-window) against the wall clock.
        if (std::getenv("ORNAMO_REPORT_FIRST_FRAME")) {
            const double wall =
                std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
            std::fprintf(stderr, "first frame presented %.6f\n", wall);
        }
        // The sound device takes a while to open; the first picture does not wait for it.
        audio_->Open();
    }
}

void SdlPlatform::WaitForNextFrame(int targetFrameRate) {
    if (targetFrameRate <= 0) targetFrameRate = 60;
    const auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / targetFrameRate));
    nextFrame_ += step;
    const auto now = Clock::now();
    // After a stall, start counting afresh instead of racing to catch up.
    if (nextFrame_ < now - step) nextFrame_ = now;
    std::this_thread::sleep_until(nextFrame_);
}

ScreenSize SdlPlatform::Screen() const {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(sdlRenderer_, &w, &h);
    return {w, h};
}

AudioOutput& SdlPlatform::Audio() { return *audio_; }

std::unique_ptr<HttpTransport> SdlPlatform::MakeTransport() { return MakeCurlTransport(httpTimeoutSeconds_); }

bool SdlPlatform::OpenAddress(const std::string& address) {
    const std::string target = DesktopAddress(address);
    if (target.empty()) {
        Log::Warning("not an address this game opens: " + Log::Outside(address));
        return false;
    }
    if (SDL_OpenURL(target.c_str()) != 0) {
        Log::Warning("the address could not be opened: " + Log::Outside(address));
        return false;
    }
    return true;
}

bool SdlPlatform::NetworkReachable() const {
    // Reachable when some interface other than loopback is up with an address.
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return true;
    bool up = false;
    for (ifaddrs* i = list; i && !up; i = i->ifa_next) {
        if (!i->ifa_addr || (i->ifa_flags & IFF_LOOPBACK) || !(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_RUNNING))
            continue;
        up = i->ifa_addr->sa_family == AF_INET || i->ifa_addr->sa_family == AF_INET6;
    }
    freeifaddrs(list);
    return up;
}

bool SdlPlatform::Screenshot(Engine& engine, const std::string& path) {
    const ScreenSize s = Screen();
    return RenderToPng(engine, s.width, s.height, path);
}

}  // namespace engine
