#include "platform/desktop/SdlPlatform.h"

#include <SDL.h>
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
#include "platform/sound/MixerAudio.h"
#include "platform/desktop/GlDriverWarmUp.h"
#include "platform/desktop/SdlDesktop.h"
#include "platform/desktop/WindowPresent.h"
#include "platform/device/SdlInput.h"
#include "platform/device/SdlWindow.h"
#include "platform/net/CurlTransport.h"

namespace platform {
namespace {

// The icon the window system shows for the window (its title bar, the task switcher). SDL
// copies the pixels; a window without one keeps the system's default.
void SetWindowIcon(SDL_Window* window, int size, const std::vector<uint32_t>& pixels) {
    if (size <= 0 || pixels.size() != static_cast<size_t>(size) * static_cast<size_t>(size)) return;
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels.data()), size, size, 32,
                                                           size * 4, SDL_PIXELFORMAT_RGBA32);
    if (!icon) {
        engine::Log::Warning(std::string("the window keeps the system's icon: ") + SDL_GetError());
        return;
    }
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool ReportsStart() {
    static const bool reports = std::getenv("ORNAMO_REPORT_FIRST_FRAME") != nullptr;
    return reports;
}

}  // namespace

void ReportStartStep(const char* step) {
    if (ReportsStart()) std::fprintf(stderr, "start step %s %.6f\n", step, WallSeconds());
}

SdlPlatform::SdlPlatform(const WindowOptions& options)
    : window_("window system"), httpTimeoutSeconds_(options.httpTimeoutSeconds) {
    const engine::WindowOpening at =
        SdlDesktop::Opening(options.placementFile, options.width, options.height, options.fullscreen);
    const int centred = static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(at.display));
    ReportStartStep("sdl");
    // Hidden until its first picture is drawn: the player never sees an empty window.
    window_.Open(options.title, at.position ? at.position->first : centred,
                 at.position ? at.position->second : centred, at.width, at.height,
                 SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN, "window");
    SetWindowIcon(window_.Window(), options.iconSize, options.iconPixels);
    desktop_ = std::make_unique<SdlDesktop>(window_.Window(), options.placementFile, at.position);
    if (at.fullscreen) desktop_->ToggleFullscreen();
    ReportStartStep("window");
    warmUp_ = std::make_unique<GlDriverWarmUp>();
    if (options.whileRendererIsMade) options.whileRendererIsMade();
    window_.AttachRendererAtFirstPicture();
    start_ = Clock::now();
    nextFrame_ = start_;
    // The wall clock follows the monotonic clock from the date at start, so a
    // change of the system's date or of daylight saving time cannot jump it.
    clockOrigin_ = LocalClockNow();
}

void SdlPlatform::AttachRenderer(engine::Engine& engine) {
    window_.Drawing().Prepare(engine);
    ReportStartStep("prepared");
    window_.AttachRenderer();
    ReportStartStep("renderer");
    warmUp_.reset();
    present_ = std::make_unique<WindowPresent>(window_.SdlRenderer());
    window_.Drawing().KeepPicture(present_->KeepsPicture());
}

SdlPlatform::~SdlPlatform() {
    if (desktop_) desktop_->SavePlacement();
}

double SdlPlatform::Now() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

bool SdlPlatform::PollEvents(engine::Engine& engine, engine::Input& input) {
    bool keepRunning = true;
    const PointerScale scale = window_.Scale();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // An uncovered, restored or resized window is drawn again at once.
        if (e.type == SDL_WINDOWEVENT &&
            (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
             e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
             e.window.event == SDL_WINDOWEVENT_MAXIMIZED))
            window_.Redraw();
        if (desktop_->Handle(e, engine, input) || TranslateInput(e, scale, engine, input)) continue;
        switch (e.type) {
            case SDL_QUIT:
                keepRunning = false;
                break;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                window_.RenderReset();
                break;
            default:
                break;
        }
    }
    desktop_->AfterEvents(engine);
    return keepRunning;
}

void SdlPlatform::Present(engine::Engine& engine) {
    if (!window_.HasRenderer()) AttachRenderer(engine);
    // A frame whose picture did not change is neither drawn nor presented.
    if (!window_.Draw(engine)) return;
    const bool first = !window_.Shown();
    if (first) {
        ReportStartStep("drawn");
        SDL_ShowWindow(window_.Window());
        ReportStartStep("shown");
    }
    present_->Present(window_.Drawing().Drawn());
    if (first) {
        // Start-up is measured from outside (scripts/bench-window) against the wall clock.
        if (ReportsStart()) std::fprintf(stderr, "first frame presented %.6f\n", WallSeconds());
        window_.FirstShown();
        // The gamepads come after the first picture, which they have no part in: the pads
        // plugged in already are announced to the next frame's events, as later ones are.
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
            engine::Log::Warning(std::string("no gamepads this run: ") + SDL_GetError());
    }
}

// Deadlines advance from the last deadline and not from now, so small delays do not add up. With a
// step of 16.7 ms and a deadline at 100 ms, arriving at 110 keeps the deadline: the sleep returns
// at once and the next one is due at 116.7. Arriving at 140 is more than a step late, so counting
// restarts from 140. A rate of zero or less means 60.
void SdlPlatform::WaitForNextFrame(int targetFrameRate) {
    if (targetFrameRate <= 0) targetFrameRate = 60;
    const auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / targetFrameRate));
    nextFrame_ += step;
    const auto now = Clock::now();
    // After a stall, start counting afresh instead of racing to catch up.
    if (nextFrame_ < now - step) nextFrame_ = now;
    std::this_thread::sleep_until(nextFrame_);
}

engine::ScreenSize SdlPlatform::Screen() const { return window_.Screen(); }

engine::AudioOutput& SdlPlatform::Audio() { return window_.Sound(); }

std::unique_ptr<engine::HttpTransport> SdlPlatform::MakeTransport() { return MakeCurlTransport(httpTimeoutSeconds_); }

bool SdlPlatform::OpenAddress(const std::string& address) {
    const std::string target = OpenableAddress(address);
    if (target.empty()) return false;
    if (SDL_OpenURL(target.c_str()) != 0) {
        engine::Log::Warning("the address could not be opened: " + engine::Log::Outside(address));
        return false;
    }
    return true;
}

bool SdlPlatform::NetworkReachable() const {
    // Reachable when some interface other than loopback is up with an address.
    ifaddrs* list = nullptr;
    // If the interfaces cannot be listed, the answer is yes, so a failed query is not taken for
    // being offline.
    if (getifaddrs(&list) != 0) return true;
    bool up = false;
    for (ifaddrs* i = list; i && !up; i = i->ifa_next) {
        // An interface may be listed without an address, so the null test must come before
        // sa_family is read below. Entries of other address families leave `up` false and the
        // search goes on.
        if (!i->ifa_addr || (i->ifa_flags & IFF_LOOPBACK) || !(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_RUNNING))
            continue;
        up = i->ifa_addr->sa_family == AF_INET || i->ifa_addr->sa_family == AF_INET6;
    }
    freeifaddrs(list);
    return up;
}

bool SdlPlatform::Screenshot(engine::Engine& engine, const std::string& path) { return window_.Screenshot(engine, path); }

}  // namespace platform
