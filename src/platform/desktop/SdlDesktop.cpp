#include "platform/desktop/SdlDesktop.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/Button.h"
#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Log.h"

namespace platform {

namespace {
constexpr Uint32 FULLSCREEN_MODE = SDL_WINDOW_FULLSCREEN_DESKTOP;  // borderless, at the display's own mode

// The part of each display that windows may take (without docks and panels).
std::vector<engine::DisplayArea> Displays() {
    std::vector<engine::DisplayArea> out;
    const int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
        SDL_Rect r{};
        if (SDL_GetDisplayUsableBounds(i, &r) == 0) out.push_back({r.x, r.y, r.w, r.h});
    }
    return out;
}

// The window's pixels to the renderer's, which differ on high-density screens.
void PixelScale(SDL_Window* window, float& sx, float& sy) {
    int winW = 1, winH = 1, outW = 1, outH = 1;
    SDL_GetWindowSize(window, &winW, &winH);
    SDL_Renderer* r = SDL_GetRenderer(window);
    // Without a renderer the scale falls back to 1. Otherwise a window 800 wide with an output of
    // 1600 gives 2.
    if (!r || SDL_GetRendererOutputSize(r, &outW, &outH) != 0) outW = winW, outH = winH;
    sx = static_cast<float>(outW) / std::max(1, winW);
    sy = static_cast<float>(outH) / std::max(1, winH);
}
}  // namespace

engine::WindowOpening SdlDesktop::Opening(const std::string& placementFile, int width, int height, bool fullscreenSetting) {
    const auto remembered = placementFile.empty() ? std::nullopt : engine::LoadWindowPlacement(placementFile);
    const auto displays = Displays();
    engine::WindowOpening o = ChooseWindowOpening(width, height, fullscreenSetting, remembered, displays);
    if (remembered && o.centred) engine::Log::Info("the remembered window position is on no display now; centring");
    return o;
}

SdlDesktop::SdlDesktop(SDL_Window* window, std::string placementFile, std::optional<std::pair<int, int>> position)
    : window_(window), placementFile_(std::move(placementFile)) {
    if (position) {
        asked_ = position;
        askedAt_ = SDL_GetTicks();
    }
    NoteWindowed();
}

SdlDesktop::~SdlDesktop() {
    if (hand_) SDL_FreeCursor(hand_);
    if (arrow_) SDL_FreeCursor(arrow_);
}

// The mode is made of several bits and shares one with SDL's exclusive fullscreen, so all of them
// must match.
bool SdlDesktop::Fullscreen() const { return (SDL_GetWindowFlags(window_) & FULLSCREEN_MODE) == FULLSCREEN_MODE; }

void SdlDesktop::ToggleFullscreen() {
    const bool to = !Fullscreen();
    if (to) NoteWindowed();
    if (!to) askedAt_ = SDL_GetTicks();  // the window goes back to where it was asked to open
    if (SDL_SetWindowFullscreen(window_, to ? FULLSCREEN_MODE : 0) != 0)
        engine::Log::Warning(std::string("fullscreen could not be switched: ") + SDL_GetError());
}

void SdlDesktop::NoteWindowed() {
    const Uint32 flags = SDL_GetWindowFlags(window_);
    // Only a plain window's rectangle is worth restoring.
    if (flags & (FULLSCREEN_MODE | SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)) return;
    SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
    SDL_GetWindowSize(window_, &windowed_.width, &windowed_.height);
}

// A window manager may put its frame where the window was asked to open, so
// the window itself lands a title bar lower, and each run would creep down the
// screen. Where the first move after opening put it tells by how much; that is
// taken off again when the position is stored.
void SdlDesktop::NoteFrame() {
    // Opened fullscreen, the first windowed move is the one that tells.
    if (!asked_ || Fullscreen()) return;
    constexpr Uint32 SETTLING_MS = 3000;  // later moves are the player's
    constexpr int MAX_FRAME = 128;        // beyond this the manager chose another place, not a frame
    const auto asked = *asked_;
    // Only one move is ever measured: the request is dropped even when that move comes too late or
    // too far away to count.
    asked_.reset();
    if (SDL_GetTicks() - askedAt_ > SETTLING_MS) return;
    const int dx = windowed_.x - asked.first, dy = windowed_.y - asked.second;
    if (std::abs(dx) <= MAX_FRAME && std::abs(dy) <= MAX_FRAME) frameOffset_ = {dx, dy};
}

void SdlDesktop::SavePlacement() {
    if (placementFile_.empty()) return;
    NoteWindowed();
    engine::WindowPlacement p = windowed_;
    p.x -= frameOffset_.first;
    p.y -= frameOffset_.second;
    p.fullscreen = Fullscreen();
    p.width = std::clamp(p.width, engine::WindowPlacement::MIN_WIDTH, engine::WindowPlacement::MAX_SIDE);
    p.height = std::clamp(p.height, engine::WindowPlacement::MIN_HEIGHT, engine::WindowPlacement::MAX_SIDE);
    engine::SaveWindowPlacement(placementFile_, p);
}

bool SdlDesktop::Handle(const SDL_Event& e, engine::Engine& engine, engine::Input& input) {
    if (gamepads_.Handle(e, input)) return true;
    const bool wasHere = focused_ && shown_ && restored_ && foreground_;
    bool consumed = false;
    switch (e.type) {
        case SDL_KEYDOWN: {
            const SDL_Keycode k = e.key.keysym.sym;
            const bool altEnter = (k == SDLK_RETURN || k == SDLK_KP_ENTER) && (e.key.keysym.mod & KMOD_ALT);
            if (k == SDLK_F11 || altEnter) {
                if (!e.key.repeat) ToggleFullscreen();
                consumed = true;
            }
            break;
        }
        case SDL_MOUSEMOTION:
            mouseIsReal_ = e.motion.which != SDL_TOUCH_MOUSEID;
            break;
        case SDL_FINGERDOWN:
            mouseIsReal_ = false;
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    focused_ = false;
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    focused_ = true;
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                    restored_ = false;
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                    restored_ = true;
                    break;
                case SDL_WINDOWEVENT_HIDDEN:
                    shown_ = false;
                    break;
                case SDL_WINDOWEVENT_SHOWN:
                    shown_ = true;
                    break;
                case SDL_WINDOWEVENT_MOVED:
                    NoteWindowed();
                    NoteFrame();
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    NoteWindowed();
                    break;
                case SDL_WINDOWEVENT_LEAVE:
                    engine.PointerLeave();
                    break;
                default:
                    break;
            }
            consumed = true;
            break;
        case SDL_APP_WILLENTERBACKGROUND:
        case SDL_APP_DIDENTERBACKGROUND:
            foreground_ = false;
            consumed = true;
            break;
        case SDL_APP_WILLENTERFOREGROUND:
        case SDL_APP_DIDENTERFOREGROUND:
            foreground_ = true;
            consumed = true;
            break;
        default:
            break;
    }
    const bool isHere = focused_ && shown_ && restored_ && foreground_;
    if (isHere != wasHere) engine.SetApplicationFocus(isHere);
    return consumed;
}

void SdlDesktop::AfterEvents(engine::Engine& engine) {
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    if (mouseIsReal_ && SDL_GetMouseFocus() == window_) {
        float sx = 1, sy = 1;
        PixelScale(window_, sx, sy);
        engine.PointerMove(static_cast<float>(x) * sx, static_cast<float>(y) * sy);
    } else {
        engine.PointerLeave();
    }
    const engine::Button* b = engine.HoveredButton();
    const bool hand = b && b->Interactable();
    if (hand != handShown_) {
        // Made when first shown: the system's cursors are read from its theme.
        SDL_Cursor*& c = hand ? hand_ : arrow_;
        if (!c) c = SDL_CreateSystemCursor(hand ? SDL_SYSTEM_CURSOR_HAND : SDL_SYSTEM_CURSOR_ARROW);
        if (c) SDL_SetCursor(c);
        handShown_ = hand;
    }
}

}  // namespace platform
