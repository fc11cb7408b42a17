#include "platform/web/WebPlatform.h"

#include <SDL.h>
#include <emscripten.h>

#include <algorithm>
#include <ctime>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/Address.h"
#include "engine/Button.h"
#include "engine/Dump.h"
#include "engine/Engine.h"
#include "engine/Http.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "platform/sound/MixerAudio.h"
#include "platform/device/SdlInput.h"
#include "platform/device/SdlWindow.h"
#include "platform/render/Renderer.h"
#include "platform/web/FetchTransport.h"

// library_ornamo.js
extern "C" {
void ornamo_page_dialog(int id, const char* title, const char* message, int twoButtons, const char* positive,
                        const char* negative);
void ornamo_page_dismiss_dialog();
void ornamo_page_open(const char* address);
int ornamo_page_online();
int ornamo_page_away();
int ornamo_page_width();
int ornamo_page_height();
double ornamo_page_safe_inset(int side);
void ornamo_page_first_frame();
void ornamo_page_frames_begin();
void ornamo_page_mark(const char* name);
}

namespace platform {

namespace {
WebPlatform* g_platform = nullptr;

// The page's dialogs: the one up and what its answer does.
struct PageDialogs {
    int shown = 0;
    std::function<void(bool)> answer;
};
PageDialogs& Dialogs() {
    static PageDialogs d;
    return d;
}
}  // namespace

namespace web {
void ShowPageDialog(const std::string& title, const std::string& message, bool twoButtons,
                    const std::string& positive, const std::string& negative, std::function<void(bool)> answer) {
    PageDialogs& d = Dialogs();
    d.answer = std::move(answer);
    ornamo_page_dialog(++d.shown, title.c_str(), message.c_str(), twoButtons ? 1 : 0, positive.c_str(),
                       negative.c_str());
}

void DismissPageDialog() {
    PageDialogs& d = Dialogs();
    d.answer = nullptr;
    ++d.shown;
    ornamo_page_dismiss_dialog();
}
}  // namespace web

WebPlatform::WebPlatform(const WebOptions& options)
    : window_("canvas"), httpTimeoutSeconds_(options.httpTimeoutSeconds) {
    // What the packed faces lack is drawn by the page with the browser's fonts.
    SetOutsideTexts(&pageText_);
    pageWidth_ = std::max(1, ornamo_page_width());
    pageHeight_ = std::max(1, ornamo_page_height());
    // The window is the canvas: the page's size in CSS pixels, drawn at the device's pixels.
    window_.Open(options.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, pageWidth_, pageHeight_,
                 SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI, "canvas");
    // The canvas's WebGL context takes the browser long to make: the first picture's pixels
    // are made first (Present), while the page's worker readies WebGL.
    window_.AttachRendererAtFirstPicture();
    start_ = emscripten_get_now();
    clockOrigin_ = LocalClockNow();
    away_ = ornamo_page_away() != 0;
    g_platform = this;
}

WebPlatform::~WebPlatform() {
    g_platform = nullptr;
    SetOutsideTexts(nullptr);
}

std::string WebPlatform::FittedTexts() {
    nlohmann::json all = nlohmann::json::array();
    for (const Renderer::FittedText& t : window_.Drawing().FittedTexts())
        all.push_back({{"text", t.text}, {"shown", t.shown}, {"px", t.px}, {"bold", t.bold}, {"width", t.width}, {"limit", t.limit}});
    return all.dump();
}

double WebPlatform::Now() const { return (emscripten_get_now() - start_) / 1000.0; }

void WebPlatform::FitToPage() {
    const int w = std::max(1, ornamo_page_width());
    const int h = std::max(1, ornamo_page_height());
    if (w == pageWidth_ && h == pageHeight_) return;
    pageWidth_ = w;
    pageHeight_ = h;
    SDL_SetWindowSize(window_.Window(), w, h);
    window_.Redraw();
    insetsCountdown_ = 0;
}

void WebPlatform::FitToSafeArea(engine::Engine& engine, float sx, float sy) {
    // Notches, rounded corners and a home bar change with the page's shape; a phone may also
    // change them alone (a bar shown or hidden), so they are read again once a second.
    if (--insetsCountdown_ > 0) return;
    insetsCountdown_ = 60;
    float insets[4];
    for (int side = 0; side < 4; ++side) insets[side] = static_cast<float>(ornamo_page_safe_inset(side));
    if (std::equal(insets, insets + 4, insets_)) return;
    std::copy(insets, insets + 4, insets_);
    engine.SetSafeArea(insets[0] * sy, insets[1] * sx, insets[2] * sy, insets[3] * sx);
    window_.Redraw();
}

bool WebPlatform::PollEvents(engine::Engine& engine, engine::Input& input) {
    FitToPage();
    const bool here = !away_;
    if (here != engine.HasApplicationFocus()) engine.SetApplicationFocus(here);
    const PointerScale scale = window_.Scale();
    FitToSafeArea(engine, scale.x, scale.y);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // A real mouse hovers; a touch never does.
        if (e.type == SDL_MOUSEMOTION && e.motion.which != SDL_TOUCH_MOUSEID)
            engine.PointerMove(static_cast<float>(e.motion.x) * scale.x, static_cast<float>(e.motion.y) * scale.y);
        if (TranslateInput(e, scale, engine, input)) continue;
        switch (e.type) {
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_LEAVE) engine.PointerLeave();
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                    e.window.event == SDL_WINDOWEVENT_SHOWN)
                    window_.Redraw();
                break;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                window_.RenderReset();
                break;
            default:
                break;
        }
    }
    // A page is closed by the browser, never by the game.
    return true;
}

void web::MarkStart(const char* step) { ornamo_page_mark(step); }

void WebPlatform::Present(engine::Engine& engine) {
    if (!window_.HasRenderer()) {
        ornamo_page_mark("update");
        window_.Drawing().Prepare(engine);
        ornamo_page_mark("prepared");
        try {
            window_.AttachRenderer();
        } catch (const std::exception& e) {
            // The page shows the program's complaint in place of the game; no frame follows.
            std::cerr << "ornamo: " << e.what() << '\n';
            broken_ = true;
            return;
        }
        ornamo_page_mark("renderer");
    }
    // A frame whose picture did not change draws nothing: the canvas keeps the last picture.
    if (!window_.Draw(engine)) return;
    if (!window_.Shown()) ornamo_page_mark("drawn");
    SDL_RenderPresent(window_.SdlRenderer());
    if (!window_.Shown()) {
        ornamo_page_first_frame();
        // The browser lets sound start only after a touch; the device opens now and
        // plays from the first touch on (the page resumes it then).
        window_.FirstShown();
    }
}

void WebPlatform::WaitForNextFrame(int targetFrameRate) {
    // The browser calls the next frame when it paints; only the rate is noted here.
    targetFrameRate_ = targetFrameRate > 0 ? targetFrameRate : 60;
}

bool WebPlatform::DriveFrames(std::function<bool()> frame) {
    frame_ = std::move(frame);
    // The first frame runs now rather than at the page's first paint: its picture is made
    // while the browser readies WebGL and is on the canvas by that paint. What the page heard
    // for the store while it loaded goes to the store before that frame reads it.
    ornamo_page_frames_begin();
    BrowserFrame(this);
    // Called at every paint of the page; never returns here (the page runs on).
    emscripten_set_main_loop_arg(&WebPlatform::BrowserFrame, this, 0, 1);
    return true;
}

void WebPlatform::BrowserFrame(void* self) {
    auto* p = static_cast<WebPlatform*>(self);
    // A display faster than the game's frame rate skips paints, so a 120 Hz phone costs what a 60 Hz
    // one does; paints called unevenly at the rate all run.
    if (!p->pacer_.Due(p->Now(), p->targetFrameRate_)) return;
    p->RunOneFrame();
}

void WebPlatform::RunOneFrame() {
    if (!frame_ || inFrame_) return;
    if (!window_.Shown()) ornamo_page_mark("frame");
    inFrame_ = true;
    const bool more = frame_() && !broken_;
    inFrame_ = false;
    if (!more) {
        frame_ = nullptr;
        emscripten_cancel_main_loop();
    }
}

void WebPlatform::SetAway(bool away) {
    if (away == away_) return;
    away_ = away;
    if (!away || !engine::Engine::Exists()) return;
    // The browser stops calling frames for a hidden page: one frame now lets the
    // game see the player gone (a game in play pauses), then what it holds is saved.
    if (!inFrame_) RunOneFrame();
    engine::Engine::Get().GetPrefs().Save();
}

engine::ScreenSize WebPlatform::Screen() const { return window_.Screen(); }

engine::AudioOutput& WebPlatform::Audio() { return window_.Sound(); }

std::unique_ptr<engine::HttpTransport> WebPlatform::MakeTransport() { return MakeFetchTransport(httpTimeoutSeconds_); }

bool WebPlatform::OpenAddress(const std::string& address) {
    const std::string target = OpenableAddress(address);
    if (target.empty()) return false;
    ornamo_page_open(target.c_str());
    return true;
}

bool WebPlatform::NetworkReachable() const { return ornamo_page_online() != 0; }

bool WebPlatform::Screenshot(engine::Engine& engine, const std::string& path) { return window_.Screenshot(engine, path); }

}  // namespace platform

// ------------------------------------------------------------------ called by the page
extern "C" {

// The page was hidden or frozen (1) or is back (0).
EMSCRIPTEN_KEEPALIVE void ornamo_web_away(int away) {
    if (platform::g_platform) platform::g_platform->SetAway(away != 0);
}

// The running game's dump, the JSON text of the headless `dump` line; valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* ornamo_web_dump() {
    static std::string text;
    text = engine::Engine::Exists() ? engine::Engine::Get().Dump().dump() : std::string("null");
    return text.c_str();
}

// The texts the last picture cut to their width (JSON, see WebPlatform::FittedTexts); valid
// until the next call.
EMSCRIPTEN_KEEPALIVE const char* ornamo_web_texts() {
    static std::string text;
    text = platform::g_platform ? platform::g_platform->FittedTexts() : std::string("[]");
    return text.c_str();
}

// Where the active, interactable button named `name` is: its centre in the
// canvas's pixels, written to x and y; 0 when there is no such button. Lets
// whoever drives the page (the browser test) tap it as a finger would.
EMSCRIPTEN_KEEPALIVE int ornamo_web_button(const char* name, float* x, float* y) {
    if (!engine::Engine::Exists() || !name) return 0;
    engine::Engine& e = engine::Engine::Get();
    engine::Button* button = e.FindButton(name);
    if (!button || !button->GetObject()) return 0;
    const engine::Object& o = *button->GetObject();
    const engine::Vec2 centre = e.CanvasToScreen().Apply(o.LocalToWorld().Apply(o.size * 0.5f));
    *x = centre.x;
    *y = centre.y;
    return 1;
}

// A button of the page's dialog `id` was pressed.
EMSCRIPTEN_KEEPALIVE void ornamo_web_dialog_answer(int id, int positive) {
    platform::PageDialogs& d = platform::Dialogs();
    if (id != d.shown || !d.answer) return;
    auto answer = std::move(d.answer);
    d.answer = nullptr;
    answer(positive != 0);
}

}  // extern "C"
