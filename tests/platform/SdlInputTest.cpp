// SDL's key, mouse, wheel and finger events as the engine's input, as the desktop and the
// browser both hand them on.
#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/Button.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "platform/device/SdlInput.h"
#include "tests/support/World.h"

namespace {

using support::World;

// The handlers that MakeButton connects hold a reference to this, so it must stay alive for as
// long as the button can be pressed.
struct Counts {
    int press = 0, click = 0;
};

// A 200x100 button with its centre at `canvas`.
engine::Button* MakeButton(engine::Engine& e, const char* name, engine::Vec2 canvas, Counts& counts) {
    engine::Object* o = e.CreateObject(name);
    o->size = {200.0f, 100.0f};
    // An object's position counts from the middle of the canvas, so half the canvas size comes off
    // the point given.
    o->position = canvas - support::CANVAS * 0.5f;
    o->AddComponent<engine::Image>();
    auto* b = o->AddComponent<engine::Button>();
    b->onPress.Connect([&counts] { ++counts.press; });
    b->onClick.Connect([&counts] { ++counts.click; });
    return b;
}

// The position is in whole window points, and the casts drop the fraction: 112.5 becomes 112,
// which at two pixels a point lands on 224 instead of 225. A `which` of SDL_TOUCH_MOUSEID marks a
// mouse event that SDL made up from a touch.
SDL_Event Mouse(Uint32 type, float x, float y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.which = which;
    e.button.x = static_cast<Sint32>(x);
    e.button.y = static_cast<Sint32>(y);
    return e;
}

// SDL gives a finger's place as a fraction of the window, 0 to 1 each way, so x and y here are
// neither points nor pixels.
SDL_Event Finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

// A nonzero `repeat` marks the key-down events the system sends while a key stays held.
SDL_Event KeyEvent(Uint32 type, SDL_Keycode key, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = key;
    e.key.repeat = repeat;
    return e;
}

// The world's screen drawn into a window of half its size, as on a screen of two pixels a point.
platform::PointerScale HalfSizeWindow(engine::Engine& e) {
    // The factors turn mouse points into pixels, so point 100 is pixel 200; the size in pixels is
    // what a finger's fractions are taken of.
    const engine::ScreenSize screen = e.Screen();
    return {2.0f, 2.0f, screen.width, screen.height};
}

TEST(SdlInput, AMouseClickInWindowPointsPressesTheButtonDrawnThere) {
    World w;
    Counts counts;
    MakeButton(*w, "btn", {360, 640}, counts);
    engine::Input input;
    const platform::PointerScale scale = HalfSizeWindow(*w);
    // From canvas to screen pixels, then halved into the window's points, the reverse of what the
    // scale does.
    const engine::Vec2 at = w->CanvasToScreen().Apply({360, 640}) * 0.5f;
    EXPECT_TRUE(platform::TranslateInput(Mouse(SDL_MOUSEBUTTONDOWN, at.x, at.y), scale, *w, input));
    EXPECT_TRUE(input.PointerHeld());
    // Up to a whole point may be lost in Mouse's casts, which is two pixels here, hence the
    // tolerance.
    EXPECT_NEAR(input.PointerPosition().x, at.x * 2.0f, 2.0f);
    w.Frames(1);
    EXPECT_TRUE(platform::TranslateInput(Mouse(SDL_MOUSEBUTTONUP, at.x, at.y), scale, *w, input));
    EXPECT_FALSE(input.PointerHeld());
    // No frame runs after the release: the button's handlers have been called by the time
    // TranslateInput returns.
    EXPECT_EQ(counts.press, 1);
    EXPECT_EQ(counts.click, 1);
}

TEST(SdlInput, AMouseMadeUpFromATouchIsLeftToTheFinger) {
    World w;
    Counts counts;
    MakeButton(*w, "btn", {360, 640}, counts);
    engine::Input input;
    const platform::PointerScale scale = HalfSizeWindow(*w);
    const engine::Vec2 screen = w->CanvasToScreen().Apply({360, 640});
    // The made-up press comes before the real finger's. Were it taken as well, its release below
    // would click the button while the finger is still down.
    platform::TranslateInput(Mouse(SDL_MOUSEBUTTONDOWN, screen.x / 2, screen.y / 2, SDL_TOUCH_MOUSEID), scale, *w, input);
    platform::TranslateInput(Finger(SDL_FINGERDOWN, 7, screen.x / scale.width, screen.y / scale.height), scale, *w, input);
    w.Frames(1);
    platform::TranslateInput(Mouse(SDL_MOUSEBUTTONUP, screen.x / 2, screen.y / 2, SDL_TOUCH_MOUSEID), scale, *w, input);
    EXPECT_EQ(counts.click, 0) << "the made-up mouse let go, the finger did not";
    platform::TranslateInput(Finger(SDL_FINGERUP, 7, screen.x / scale.width, screen.y / scale.height), scale, *w, input);
    EXPECT_EQ(counts.press, 1);
    EXPECT_EQ(counts.click, 1);
}

TEST(SdlInput, TwoFingersHoldTwoButtonsAtOnce) {
    World w;
    Counts left, right;
    engine::Button* a = MakeButton(*w, "left", {200, 1100}, left);
    engine::Button* b = MakeButton(*w, "right", {520, 1100}, right);
    engine::Input input;
    const platform::PointerScale scale = HalfSizeWindow(*w);
    // Canvas point to screen pixels, then to the fraction of the window that a finger event
    // carries.
    auto share = [&](engine::Vec2 canvas) {
        const engine::Vec2 s = w->CanvasToScreen().Apply(canvas);
        return engine::Vec2{s.x / static_cast<float>(scale.width), s.y / static_cast<float>(scale.height)};
    };
    const engine::Vec2 pa = share({200, 1100}), pb = share({520, 1100});
    platform::TranslateInput(Finger(SDL_FINGERDOWN, 1, pa.x, pa.y), scale, *w, input);
    platform::TranslateInput(Finger(SDL_FINGERDOWN, 2, pb.x, pb.y), scale, *w, input);
    EXPECT_TRUE(a->Pressed());
    EXPECT_TRUE(b->Pressed());
    w.Frames(1);
    // Only finger 1 lifts, so the click must go to the button that this finger's id pressed and
    // leave finger 2's hold alone.
    platform::TranslateInput(Finger(SDL_FINGERUP, 1, pa.x, pa.y), scale, *w, input);
    EXPECT_EQ(left.click, 1);
    EXPECT_TRUE(b->Pressed()) << "the other finger still holds its button";
    platform::TranslateInput(Finger(SDL_FINGERUP, 2, pb.x, pb.y), scale, *w, input);
    EXPECT_EQ(right.click, 1);
}

TEST(SdlInput, KeysPressOnceAndThePhonesBackKeyIsEscape) {
    World w;
    engine::Input input;
    // Keys have no position, so the default scale will do.
    const platform::PointerScale scale;
    platform::TranslateInput(KeyEvent(SDL_KEYDOWN, SDLK_LEFT), scale, *w, input);
    EXPECT_TRUE(input.GetKeyDown(engine::Key::Left));
    // A new frame ends the first key-down; without it the check after the repeat would still see
    // that press.
    input.BeginFrame();
    platform::TranslateInput(KeyEvent(SDL_KEYDOWN, SDLK_LEFT, 1), scale, *w, input);
    EXPECT_FALSE(input.GetKeyDown(engine::Key::Left)) << "a key's repeats are not new presses";
    platform::TranslateInput(KeyEvent(SDL_KEYUP, SDLK_LEFT), scale, *w, input);
    EXPECT_FALSE(input.GetKey(engine::Key::Left));
    platform::TranslateInput(KeyEvent(SDL_KEYDOWN, SDLK_AC_BACK), scale, *w, input);
    EXPECT_TRUE(input.GetKeyDown(engine::Key::Escape));
    // The result tells that the event was a key event, even when no game key matches it.
    EXPECT_TRUE(platform::TranslateInput(KeyEvent(SDL_KEYDOWN, SDLK_F5), scale, *w, input)) << "a key, if not the game's";
}

TEST(SdlInput, TheWheelTurnsTheSameWayWhenTheSystemFlipsIt) {
    World w;
    engine::Input input;
    for (const Uint32 direction : {SDL_MOUSEWHEEL_NORMAL, SDL_MOUSEWHEEL_FLIPPED}) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        // A flipped system reports the amount with its sign reversed, so -2 flipped and 2 normal
        // are the same turn and both must read 2.
        e.wheel.y = direction == SDL_MOUSEWHEEL_FLIPPED ? -2 : 2;
        e.wheel.direction = direction;
        // Clears the turn of the pass before, so that each direction is measured by itself.
        input.BeginFrame();
        platform::TranslateInput(e, {}, *w, input);
        EXPECT_EQ(input.Wheel(), 2.0f) << direction;
    }
}

TEST(SdlInput, OtherEventsAreLeftToThePlatform) {
    World w;
    engine::Input input;
    // False hands the event back to the caller. A controller button is among these, though it is
    // input too.
    for (const Uint32 type : {SDL_QUIT, SDL_WINDOWEVENT, SDL_RENDER_TARGETS_RESET, SDL_CONTROLLERBUTTONDOWN}) {
        SDL_Event e{};
        e.type = type;
        EXPECT_FALSE(platform::TranslateInput(e, {}, *w, input)) << type;
    }
}

}  // namespace
