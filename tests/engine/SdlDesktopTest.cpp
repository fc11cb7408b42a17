// The desktop layer on a real SDL window (SDL's dummy video driver): what
// counts as the player being away, the fullscreen keys, the stored placement.
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/desktop/SdlDesktop.h"
#include "tests/support/TempDir.h"
#include "tests/support/World.h"

namespace {

// Each test gets its own window and a desktop layer on top of it. Events are built by hand and
// passed straight to Handle, so SDL's event queue is never read and a test has to send whatever
// the layer should hear about.
class SdlDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The dummy driver offers itself only when asked for by name.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ASSERT_EQ(SDL_VideoInit("dummy"), 0) << SDL_GetError();
        window = SDL_CreateWindow("test", 40, 60, 450, 800, SDL_WINDOW_RESIZABLE);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        desktop = std::make_unique<platform::SdlDesktop>(window, dir.File("window.json"), std::make_pair(40, 60));
    }
    void TearDown() override {
        // Taken down in the reverse order of SetUp: the layer was given the window's pointer, and
        // the window needs the video subsystem. This also runs when an assertion in SetUp failed,
        // so the window may still be null.
        desktop.reset();
        if (window) SDL_DestroyWindow(window);
        SDL_VideoQuit();
    }
    bool Send(SDL_Event e) { return desktop->Handle(e, *world, world->GetInput()); }
    bool Window(SDL_WindowEventID id) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = static_cast<uint8_t>(id);
        return Send(e);
    }
    bool App(SDL_EventType type) {
        SDL_Event e{};
        e.type = type;
        return Send(e);
    }
    bool Key(SDL_Keycode k, uint16_t mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = k;
        e.key.keysym.mod = mod;
        return Send(e);
    }

    support::TempDir dir;
    support::World world;
    SDL_Window* window = nullptr;
    std::unique_ptr<platform::SdlDesktop> desktop;
};

TEST_F(SdlDesktopTest, ThePlayerIsAwayWhileAnyReasonHolds) {
    EXPECT_TRUE(world->HasApplicationFocus());
    struct Step {
        const char* what;
        std::function<void()> event;
        bool here;
    };
    // The steps share one world and build on each other, so their order matters. After
    // `minimized`, gaining focus clears only the focus reason and the player stays away until
    // `restored` clears the other.
    const Step steps[] = {
        {"focus lost", [&] { Window(SDL_WINDOWEVENT_FOCUS_LOST); }, false},
        {"focus back", [&] { Window(SDL_WINDOWEVENT_FOCUS_GAINED); }, true},
        {"minimized", [&] { Window(SDL_WINDOWEVENT_MINIMIZED); }, false},
        {"focus while still minimized", [&] { Window(SDL_WINDOWEVENT_FOCUS_GAINED); }, false},
        {"restored", [&] { Window(SDL_WINDOWEVENT_RESTORED); }, true},
        {"hidden", [&] { Window(SDL_WINDOWEVENT_HIDDEN); }, false},
        {"shown", [&] { Window(SDL_WINDOWEVENT_SHOWN); }, true},
        {"phone: to the background", [&] { App(SDL_APP_WILLENTERBACKGROUND); }, false},
        {"phone: back in front", [&] { App(SDL_APP_DIDENTERFOREGROUND); }, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.event();
        EXPECT_EQ(world->HasApplicationFocus(), s.here);
    }
}

TEST_F(SdlDesktopTest, F11AndAltEnterSwitchFullscreenAndPlainEnterDoesNot) {
    EXPECT_FALSE(desktop->Fullscreen());
    EXPECT_TRUE(Key(SDLK_F11));
    EXPECT_TRUE(desktop->Fullscreen());
    EXPECT_TRUE(Key(SDLK_RETURN, KMOD_LALT));
    EXPECT_FALSE(desktop->Fullscreen());
    EXPECT_TRUE(Key(SDLK_KP_ENTER, KMOD_RALT));
    EXPECT_TRUE(desktop->Fullscreen());
    // Returning false marks the key as not taken by the layer, and the fullscreen state stays as
    // the step before left it.
    EXPECT_FALSE(Key(SDLK_RETURN));
    EXPECT_TRUE(desktop->Fullscreen());
}

TEST_F(SdlDesktopTest, TheStoredPlacementIsTheWindowedRectangleAndWhetherItWasFullscreen) {
    SDL_SetWindowSize(window, 500, 900);
    // The layer learns of the new size through this event, which must come before the switch to
    // fullscreen: the 500 by 900 expected below is the size the window had while still windowed.
    Window(SDL_WINDOWEVENT_SIZE_CHANGED);
    desktop->ToggleFullscreen();
    desktop->SavePlacement();
    const auto p = engine::LoadWindowPlacement(dir.File("window.json"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 500);
    EXPECT_EQ(p->height, 900);
    EXPECT_EQ(std::make_pair(p->x, p->y), std::make_pair(40, 60));
    EXPECT_TRUE(p->fullscreen);
}

}  // namespace
