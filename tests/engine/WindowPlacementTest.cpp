#include <gtest/gtest.h>

#include "engine/WindowPlacement.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

using engine::DisplayArea;
using engine::WindowPlacement;

const std::vector<DisplayArea> ONE_SCREEN{{0, 0, 1920, 1080}};
// A laptop with a second screen to its left, set a little higher.
const std::vector<DisplayArea> TWO_SCREENS{{0, 0, 1920, 1080}, {-1280, -200, 1280, 1024}};

TEST(WindowPlacement, ARoundTripThroughTheFileKeepsEverything) {
    const support::TempDir dir;
    const std::string file = dir.File("window.json");
    const WindowPlacement p{-1200, -150, 540, 960, true};
    ASSERT_TRUE(engine::SaveWindowPlacement(file, p));
    EXPECT_EQ(engine::LoadWindowPlacement(file), p);
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
}

TEST(WindowPlacement, AnUnusableFileIsIgnoredWithAWarning) {
    const support::TempDir dir;
    const support::LogCapture log;
    EXPECT_EQ(engine::LoadWindowPlacement(dir.File("none.json")), std::nullopt);
    EXPECT_EQ(log.Count(engine::LogLevel::Warning), 0);  // no file is the first run, not a fault
    const char* bad[] = {
        "",
        "not json",
        "[1, 2]",
        R"({"x": 10, "y": 10, "width": 450, "height": 800})",                         // no fullscreen
        R"({"x": 10, "y": 10, "width": 450, "height": 800, "fullscreen": 1})",        // not a bool
        R"({"x": 10.5, "y": 10, "width": 450, "height": 800, "fullscreen": false})",  // not whole
        R"({"x": 10, "y": 10, "width": 90, "height": 800, "fullscreen": false})",     // too narrow
        R"({"x": 10, "y": 10, "width": 450, "height": 99999, "fullscreen": false})",  // too tall
        R"({"x": 18446744073709551615, "y": 0, "width": 450, "height": 800, "fullscreen": false})",
        R"({"x": -9000000, "y": 0, "width": 450, "height": 800, "fullscreen": false})",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_EQ(engine::ParseWindowPlacement(text), std::nullopt);
    }
    const std::string junk = dir.Write("window.json", "{\"x\": oops");
    EXPECT_EQ(engine::LoadWindowPlacement(junk), std::nullopt);
    EXPECT_EQ(log.Count(engine::LogLevel::Warning), 1);
}

TEST(WindowPlacement, APositionIsUsedOnlyWhereADisplayHoldsTheWindowsTop) {
    struct Case {
        const char* name;
        WindowPlacement p;
        std::vector<DisplayArea> displays;
        int display;
    };
    const Case cases[] = {
        {"on the screen", {100, 80, 450, 800, false}, ONE_SCREEN, 0},
        {"on the second screen", {-1000, -150, 450, 800, false}, TWO_SCREENS, 1},
        {"second screen unplugged", {-1000, -150, 450, 800, false}, ONE_SCREEN, -1},
        {"off the right but for 20 pixels", {1900, 100, 450, 800, false}, ONE_SCREEN, -1},
        {"off the right but for a handle", {1920 - 64, 100, 450, 800, false}, ONE_SCREEN, 0},
        {"top above the screen", {100, -40, 450, 800, false}, ONE_SCREEN, -1},
        {"top at the very bottom", {100, 1070, 450, 800, false}, ONE_SCREEN, -1},
        {"far away", {40000, 40000, 450, 800, false}, TWO_SCREENS, -1},
        {"no displays", {0, 0, 450, 800, false}, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine::DisplayHoldingTitle(c.p, c.displays), c.display);
    }
}

TEST(WindowPlacement, TheOpeningTakesWhatWasRememberedOnlyWhereItStillFits) {
    // Nothing remembered: the configured size, centred.
    auto o = engine::ChooseWindowOpening(450, 800, false, std::nullopt, ONE_SCREEN);
    EXPECT_TRUE(o.centred);
    EXPECT_EQ(o.position, std::make_pair((1920 - 450) / 2, (1080 - 800) / 2));
    EXPECT_EQ(o.width, 450);
    EXPECT_EQ(o.height, 800);
    EXPECT_FALSE(o.fullscreen);

    // Remembered on a screen that is still there: where and how it was.
    o = engine::ChooseWindowOpening(450, 800, false, WindowPlacement{-1000, -150, 600, 900, true}, TWO_SCREENS);
    EXPECT_FALSE(o.centred);
    EXPECT_EQ(o.position, std::make_pair(-1000, -150));
    EXPECT_EQ(o.display, 1);
    EXPECT_EQ(o.width, 600);
    EXPECT_TRUE(o.fullscreen);

    // That screen is gone: centred on the one left, the size kept but fitted to it.
    o = engine::ChooseWindowOpening(450, 800, false, WindowPlacement{-1000, -150, 600, 1200, false}, ONE_SCREEN);
    EXPECT_TRUE(o.centred);
    EXPECT_EQ(o.position, std::make_pair((1920 - 600) / 2, (1080 - 1032) / 2));
    EXPECT_EQ(o.display, 0);
    EXPECT_EQ(o.width, 600);
    EXPECT_EQ(o.height, 1080 - 48);  // room left for the title bar

    // The setting starts fullscreen whatever was remembered.
    o = engine::ChooseWindowOpening(450, 800, true, WindowPlacement{100, 100, 450, 800, false}, ONE_SCREEN);
    EXPECT_TRUE(o.fullscreen);

    // No display known: the system places it.
    o = engine::ChooseWindowOpening(450, 800, false, std::nullopt, {});
    EXPECT_FALSE(o.position);
}

}  // namespace
