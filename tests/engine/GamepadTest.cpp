// Gamepads reach the same key states as the keyboard, through the engine's
// input: synthesized controller events, and a virtual pad through SDL's own
// event queue.
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>

#include "engine/Dump.h"
#include "engine/Engine.h"
#include "platform/headless/HeadlessPlatform.h"
#include "platform/desktop/SdlGamepads.h"
#include "game/GameManager.h"
#include "tests/support/GameWorld.h"
#include "tests/support/LogCapture.h"
#include "tests/support/World.h"

namespace {

using engine::Input;
using engine::Key;

// The pad number goes in as SDL's instance id, the value that tells one controller's events from
// another's. Type and state both carry the direction of the press, so they are set from the same
// flag.
SDL_Event Button(int32_t pad, SDL_GameControllerButton button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.which = pad;
    e.cbutton.button = static_cast<uint8_t>(button);
    e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

// Values span the full signed 16-bit range with 0 at rest; in SDL, positive is right on X and down
// on Y.
SDL_Event Axis(int32_t pad, SDL_GameControllerAxis axis, int16_t value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = pad;
    e.caxis.axis = static_cast<uint8_t>(axis);
    e.caxis.value = value;
    return e;
}

// For a removal SDL puts the instance id in this field, the same number that button and axis
// events carry, so it can be matched to what the pad holds.
SDL_Event Removed(int32_t pad) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERDEVICEREMOVED;
    e.cdevice.which = pad;
    return e;
}

TEST(Gamepad, EachControlHoldsTheKeyItPlaysAs) {
    struct Case {
        SDL_GameControllerButton button;
        // Empty for a button that plays nothing. An empty optional equals no key, so the loops
        // below then expect every key to stay up.
        std::optional<Key> key;
    };
    const Case cases[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, Key::Left}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, Key::Right},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, Key::Down}, {SDL_CONTROLLER_BUTTON_A, Key::Up},
        {SDL_CONTROLLER_BUTTON_B, Key::Space},        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, Key::Space},
        {SDL_CONTROLLER_BUTTON_START, Key::Escape},   {SDL_CONTROLLER_BUTTON_DPAD_UP, std::nullopt},
        {SDL_CONTROLLER_BUTTON_X, std::nullopt},      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GameControllerGetStringForButton(c.button));
        // Fresh for each case, so nothing held by the last button carries over. Pad 3 was never
        // announced by an arrival event; its buttons must work all the same.
        platform::SdlGamepads pads;
        Input input;
        EXPECT_TRUE(pads.Handle(Button(3, c.button, true), input));
        // Goes through every key, not just the expected one, so a button that also pressed a
        // second key would fail.
        for (int k = 0; k < static_cast<int>(Key::Count); ++k) {
            const Key key = static_cast<Key>(k);
            EXPECT_EQ(input.GetKey(key), c.key == key);
            EXPECT_EQ(input.GetKeyDown(key), c.key == key);
        }
        // Ends the frame that saw the press. Without this, a release in the same frame would be
        // put off and the key would still read as held.
        input.BeginFrame();
        pads.Handle(Button(3, c.button, false), input);
        for (int k = 0; k < static_cast<int>(Key::Count); ++k) {
            const Key key = static_cast<Key>(k);
            EXPECT_FALSE(input.GetKey(key));
            EXPECT_EQ(input.GetKeyUp(key), c.key == key);
        }
    }
}

// The stick has two thresholds. At -12000 it does not press Left from rest, but after a push to
// -30000 the same -12000 keeps Left held. A stick wavering around one value therefore does not
// press and let go by turns.
TEST(Gamepad, TheLeftStickHoldsDirectionsWithoutFlickerAndNeverUp) {
    platform::SdlGamepads pads;
    Input input;
    pads.Handle(Axis(1, SDL_CONTROLLER_AXIS_LEFTX, -12000), input);  // resting near the middle
    EXPECT_FALSE(input.GetKey(Key::Left));
    pads.Handle(Axis(1, SDL_CONTROLLER_AXIS_LEFTX, -30000), input);
    EXPECT_TRUE(input.GetKey(Key::Left));
    input.BeginFrame();
    pads.Handle(Axis(1, SDL_CONTROLLER_AXIS_LEFTX, -12000), input);  // easing off, not let go
    EXPECT_TRUE(input.GetKey(Key::Left));
    EXPECT_FALSE(input.GetKeyUp(Key::Left));
    // Jumps from one side to the other with no event for the middle, so a single call has to let
    // Left go and press Right.
    pads.Handle(Axis(1, SDL_CONTROLLER_AXIS_LEFTX, 32767), input);  // straight across
    EXPECT_FALSE(input.GetKey(Key::Left));
    EXPECT_TRUE(input.GetKey(Key::Right));
    pads.Handle(Axis(1, SDL_CONTROLLER_AXIS_LEFTY, 32767), input);
    EXPECT_TRUE(input.GetKey(Key::Down));
    input.BeginFrame();  // a press and its release in one frame would be held for one frame
    // Fully up lets Down go and must press nothing: Key::Up is played by the A button, and a push
    // on the stick must not set it off.
    pads.Handle(Axis(1, SDL_CONTROLLER_AXIS_LEFTY, -32768), input);
    EXPECT_FALSE(input.GetKey(Key::Down));
    EXPECT_FALSE(input.GetKey(Key::Up));
    // The right stick plays nothing.
    pads.Handle(Axis(1, SDL_CONTROLLER_AXIS_LEFTX, 0), input);
    pads.Handle(Axis(1, SDL_CONTROLLER_AXIS_RIGHTX, -32768), input);
    EXPECT_FALSE(input.GetKey(Key::Left));
}

// Four holders keep Left down: the keyboard, pad 1's D-pad, pad 1's stick and pad 2's D-pad. Three
// let go one after another, and the key must show no release until the fourth is gone.
TEST(Gamepad, AKeyIsLetGoOnlyWhenNothingHoldsItAnyMore) {
    platform::SdlGamepads pads;
    Input input;
    input.Press(Key::Left);  // the keyboard
    pads.Handle(Button(1, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true), input);
    pads.Handle(Axis(1, SDL_CONTROLLER_AXIS_LEFTX, -32768), input);
    pads.Handle(Button(2, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true), input);  // a second pad
    input.BeginFrame();  // the game has seen it held
    pads.Handle(Button(1, SDL_CONTROLLER_BUTTON_DPAD_LEFT, false), input);
    pads.Handle(Axis(1, SDL_CONTROLLER_AXIS_LEFTX, 0), input);
    // The keyboard's own release must not lift a key that a pad still holds, so holders are kept
    // count of across both sources.
    input.Release(Key::Left);
    EXPECT_TRUE(input.GetKey(Key::Left));
    EXPECT_FALSE(input.GetKeyUp(Key::Left));
    // Unplugging the pad that still holds it lets go.
    pads.Handle(Removed(2), input);
    EXPECT_FALSE(input.GetKey(Key::Left));
    EXPECT_TRUE(input.GetKeyUp(Key::Left));
    // Pad 1 holds nothing any more but still counts as connected; letting go of a control is not
    // the same as leaving.
    EXPECT_EQ(pads.Connected(), 1u);
}

// The same steering from the keyboard and from a pad moves the brick alike,
// hold-to-repeat included.
class GamepadGame : public ::testing::Test {
protected:
    void Boot() {
        // Destroys the old engine before the new one is made. Assignment alone would build the new
        // engine first, with the old one still the current instance.
        engine.reset();
        // A fixed seed gives every boot the same game, so two runs can differ only through their
        // input.
        engine = support::StartGame("GameScene", support::Seeded(11)).engine;
        engine->RunFrame();
        pads = std::make_unique<platform::SdlGamepads>();
    }
    void Send(SDL_Event e) {
        // Queued rather than applied here, so pad events reach the input at the same point of a
        // frame as the keyboard's. The event is captured by value, since the caller's copy is gone
        // by then.
        engine->QueueEvent([this, e] { pads->Handle(e, engine->GetInput()); });
    }
    void Keyboard(Key k, bool down) {
        engine->QueueEvent([this, k, down] {
            if (down)
                engine->GetInput().Press(k);
            else
                engine->GetInput().Release(k);
        });
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine->RunFrame();
    }
    // Holds right for 0.45 s (three steps), turns, holds down, then pauses.
    nlohmann::json Play(bool withPad) {
        Boot();
        // Sends one change through the chosen source, so both runs follow the same script frame by
        // frame.
        auto hold = [&](SDL_GameControllerButton b, Key k, bool down) {
            if (withPad)
                Send(Button(5, b, down));
            else
                Keyboard(k, down);
        };
        hold(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, Key::Right, true);
        // At 60 frames a second, 27 frames make the 0.45 s of holding: long enough for the first
        // step and the repeats after it.
        Frames(27);
        hold(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, Key::Right, false);
        Frames(1);
        hold(SDL_CONTROLLER_BUTTON_A, Key::Up, true);
        Frames(1);
        hold(SDL_CONTROLLER_BUTTON_A, Key::Up, false);
        hold(SDL_CONTROLLER_BUTTON_DPAD_DOWN, Key::Down, true);
        Frames(20);
        hold(SDL_CONTROLLER_BUTTON_DPAD_DOWN, Key::Down, false);
        // Pausing at the end leaves the brick still, so the dump does not depend on when it is
        // taken.
        hold(SDL_CONTROLLER_BUTTON_START, Key::Escape, true);
        Frames(1);
        hold(SDL_CONTROLLER_BUTTON_START, Key::Escape, false);
        Frames(1);
        nlohmann::json d = engine->Dump();
        // Three values in braces make a JSON array: index 0 is the current brick, 1 the state and
        // 2 the well.
        return {d["current"], d["state"], d["well"]};
    }
    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<platform::SdlGamepads> pads;
};

TEST_F(GamepadGame, APadPlaysExactlyAsTheKeyboardDoes) {
    const nlohmann::json keys = Play(false);
    const nlohmann::json pad = Play(true);
    EXPECT_EQ(pad, keys);
    EXPECT_EQ(keys[1], "PAUSED");
    EXPECT_EQ(keys[0]["pos"][0], 8);  // spawned in column 5, three steps right
}

TEST_F(GamepadGame, HardDropWithBAndAnUnpluggedPadLetsGo) {
    Boot();
    const int spawnRow = engine->Dump()["current"]["pos"][1];
    Send(Button(5, SDL_CONTROLLER_BUTTON_B, true));
    Frames(1);
    Send(Button(5, SDL_CONTROLLER_BUTTON_B, false));
    Frames(10);
    // Row numbers shrink as the brick falls. More than five rows lost within eleven frames shows
    // the effect of the drop.
    EXPECT_LT(engine->Dump()["current"]["pos"][1].get<int>(), spawnRow - 5);

    // Starts a new game for the second half, with no brick dropped and no button held.
    Boot();
    const int column = engine->Dump()["current"]["pos"][0];
    Send(Button(5, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true));
    Frames(1);
    // The pad goes with its button still down and no release event ever comes, so the removal
    // itself has to lift the key.
    Send(Removed(5));
    // A full second is far beyond the 0.45 s in which a held key makes three steps. A key left
    // stuck would carry the brick past the single column expected.
    Frames(60);
    EXPECT_EQ(engine->Dump()["current"]["pos"][0], column - 1);
}

// A pad plugged in while SDL runs: arrival, buttons and removal come through
// SDL's own queue, as from a real device.
TEST(Gamepad, AVirtualPadIsPickedUpPlaysAndGoes) {
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    SDL_VirtualJoystickDesc desc{};
    // SDL checks this field when the pad is attached, so it must be set along with the rest.
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // Declares every axis and button SDL knows for a controller, so the controller's button
    // constants can serve as indices on the virtual stick below.
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Test pad";
    // Gives a device index, which opens or detaches the pad; events carry an instance id instead.
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();

    const support::LogCapture log;
    platform::SdlGamepads pads;
    Input input;
    // Hands everything waiting in SDL's queue to the pads, in order of arrival. Each step of the
    // test needs a call, since nothing reaches the input otherwise.
    auto pump = [&] {
        SDL_Event e;
        while (SDL_PollEvent(&e)) pads.Handle(e, input);
    };
    pump();
    ASSERT_EQ(pads.Connected(), 1u);
    SDL_Joystick* stick = SDL_JoystickFromPlayerIndex(0);
    // No stick may be registered for player 0, and then the device is opened by its index.
    if (!stick) stick = SDL_JoystickOpen(index);
    ASSERT_NE(stick, nullptr);
    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_PRESSED);
    // Setting the virtual button just stores its new state; this update turns it into events for
    // the next pump.
    SDL_JoystickUpdate();
    pump();
    EXPECT_TRUE(input.GetKey(Key::Right));
    input.BeginFrame();
    SDL_JoystickClose(stick);
    // Puts the removal in the queue while D-pad right is still down, so the key below is lifted by
    // the pad's leaving and not by a button event.
    SDL_JoystickDetachVirtual(index);
    pump();
    EXPECT_EQ(pads.Connected(), 0u);
    EXPECT_FALSE(input.GetKey(Key::Right));
    SDL_Quit();
}

}  // namespace
