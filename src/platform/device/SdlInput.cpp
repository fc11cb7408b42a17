/*
 * Turns SDL events into the engine's input. TranslateInput takes one event together with a
 * PointerScale from ScaleOf, maps keys through MapKey and positions into drawing pixels, and
 * returns whether the event was one of the kinds it handles. Pointer buttons go two ways: to the
 * Input as one shared pointer, and to the Engine as numbered pointers whose numbers come from
 * FingerPointer. LocalClockNow stands apart and only reads the system clock.
 */
#include "platform/device/SdlInput.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "engine/Engine.h"

namespace platform {

std::optional<engine::Key> MapKey(SDL_Keycode k) {
    switch (k) {
        case SDLK_LEFT:
            return engine::Key::Left;
        case SDLK_RIGHT:
            return engine::Key::Right;
        case SDLK_UP:
            return engine::Key::Up;
        case SDLK_DOWN:
            return engine::Key::Down;
        case SDLK_a:
            return engine::Key::A;
        case SDLK_d:
            return engine::Key::D;
        case SDLK_s:
            return engine::Key::S;
        case SDLK_w:
            return engine::Key::W;
        case SDLK_SPACE:
            return engine::Key::Space;
        case SDLK_ESCAPE:
            return engine::Key::Escape;
        case SDLK_AC_BACK:
            return engine::Key::Escape;  // a phone's back key
        default:
            return std::nullopt;
    }
}

// Keeps the low 30 bits of the id and adds 1, so the result runs from 1 to 2^30, fits an int and
// cannot be the mouse's 0: id 0 becomes 1, id 5 becomes 6. Ids that differ only above those bits
// share a number.
int FingerPointer(SDL_FingerID finger) { return static_cast<int>(finger & 0x3fffffff) + 1; }

PointerScale ScaleOf(SDL_Window* window, SDL_Renderer* renderer) {
    int winW = 1, winH = 1, outW = 1, outH = 1;
    SDL_GetWindowSize(window, &winW, &winH);
    SDL_GetRendererOutputSize(renderer, &outW, &outH);
    // An output 900 pixels wide on a window 450 points wide gives x = 2. The max keeps a window of
    // size 0 from dividing by zero.
    return {static_cast<float>(outW) / static_cast<float>(std::max(1, winW)),
            static_cast<float>(outH) / static_cast<float>(std::max(1, winH)), outW, outH};
}

bool TranslateInput(const SDL_Event& e, const PointerScale& scale, engine::Engine& engine, engine::Input& input) {
    switch (e.type) {
        case SDL_KEYDOWN:
            if (!e.key.repeat)
                if (auto k = MapKey(e.key.keysym.sym)) input.Press(*k);
            return true;
        case SDL_KEYUP:
            if (auto k = MapKey(e.key.keysym.sym)) input.Release(*k);
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // SDL marks the mouse events it makes from touches with SDL_TOUCH_MOUSEID. Letting
            // them through would press twice for one touch, as mouse and as finger.
            if (e.button.button == SDL_BUTTON_LEFT && e.button.which != SDL_TOUCH_MOUSEID) {
                const bool down = e.type == SDL_MOUSEBUTTONDOWN;
                const float x = static_cast<float>(e.button.x) * scale.x, y = static_cast<float>(e.button.y) * scale.y;
                input.HoldPointer(down, {x, y});
                if (down)
                    engine.PointerDown(x, y);
                else
                    engine.PointerUp(x, y);
            }
            return true;
        case SDL_MOUSEMOTION:
            if (e.motion.which != SDL_TOUCH_MOUSEID)
                input.MovePointer({static_cast<float>(e.motion.x) * scale.x, static_cast<float>(e.motion.y) * scale.y});
            return true;
        case SDL_MOUSEWHEEL:
            // A flipped wheel reports its direction reversed, so the sign is turned back and the
            // same turn scrolls the same way on either setting.
            input.Scroll(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -static_cast<float>(e.wheel.y)
                                                                     : static_cast<float>(e.wheel.y));
            return true;
        case SDL_FINGERDOWN:
        case SDL_FINGERUP: {
            const bool down = e.type == SDL_FINGERDOWN;
            // Finger positions are shares from 0 to 1, so they are multiplied by the drawing's
            // size and not by the points scale: 0.5 on a 900 pixel width is 450.
            const float x = e.tfinger.x * static_cast<float>(scale.width), y = e.tfinger.y * static_cast<float>(scale.height);
            input.HoldPointer(down, {x, y});
            if (down)
                engine.PointerDown(FingerPointer(e.tfinger.fingerId), x, y);
            else
                engine.PointerUp(FingerPointer(e.tfinger.fingerId), x, y);
            return true;
        }
        case SDL_FINGERMOTION:
            input.MovePointer({e.tfinger.x * static_cast<float>(scale.width), e.tfinger.y * static_cast<float>(scale.height)});
            return true;
        default:
            return false;
    }
}

double LocalClockNow() {
    const auto now = std::chrono::system_clock::now();
    const double seconds = std::chrono::duration<double>(now.time_since_epoch()).count();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    // The offset is the one in force at this moment, daylight saving included; at one hour east of
    // UTC it adds 3600. The fraction of the second survives because it comes from the clock and
    // not from the whole-second time_t.
    return seconds + static_cast<double>(local.tm_gmtoff);
}

}  // namespace platform
