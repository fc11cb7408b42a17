/*
 * Drives buttons through a real engine world, either by direct press and release calls or by
 * pointer events in screen pixels, and counts the signals that come out. Canvas points pass
 * through the engine's canvas-to-screen transform before they reach the pointer calls, so the
 * pointer cases depend on the mapping that the canvas cases check by themselves. The last tests
 * bind handlers to a behaviour and destroy it, to show that the binding goes quiet both before and
 * after the object is freed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "engine/Button.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "tests/support/World.h"

namespace {

using engine::Object;
using support::World;

struct Clicks {
    int press = 0, release = 0, click = 0;
    // Compares all three counts, so a stray extra signal fails a test just as a missing one does.
    bool operator==(const Clicks&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Clicks; without it a failure would not show the counts by name.
void PrintTo(const Clicks& c, std::ostream* os) {
    *os << "{press " << c.press << ", release " << c.release << ", click " << c.click << "}";
}

// A 200x100 button in the middle of the canvas.
engine::Button* MakeButton(engine::Engine& e, Clicks& clicks) {
    // No position is set: the pointer cases rely on a new object sitting at the canvas centre,
    // (360, 640), which makes the button span x 260 to 460 and y 590 to 690.
    Object* o = e.CreateObject("btn");
    o->size = {200.0f, 100.0f};
    o->AddComponent<engine::Image>();
    auto* b = o->AddComponent<engine::Button>();
    // The handlers hold a reference to the caller's counters, so those must outlive the button.
    b->onPress.Connect([&clicks] { ++clicks.press; });
    b->onRelease.Connect([&clicks] { ++clicks.release; });
    b->onClick.Connect([&clicks] { ++clicks.click; });
    return b;
}

engine::Vec2 ToScreen(engine::Engine& e, engine::Vec2 canvas) { return e.CanvasToScreen().Apply(canvas); }

TEST(EngineButtonTest, ClickIsPressAndReleaseOverTheButton) {
    // Declared before the world here and in the other tests, so it is destroyed after the world
    // and the handlers never refer to a dead counter.
    Clicks clicks;
    World w;
    engine::Button* b = MakeButton(*w, clicks);
    w->PressButton(*b);
    EXPECT_TRUE(b->Pressed());
    EXPECT_EQ(clicks, (Clicks{1, 0, 0}));
    w->ReleaseButton(*b, true);
    EXPECT_EQ(clicks, (Clicks{1, 1, 1}));
    w->PressButton(*b);
    // The flag says whether the release is over the button: false still counts a release but no
    // click, giving 2, 2, 1.
    w->ReleaseButton(*b, false);
    EXPECT_EQ(clicks, (Clicks{2, 2, 1}));
    EXPECT_EQ(w->FindButton("btn"), b);
}

struct PointerCase {
    const char* what;
    engine::Vec2 down;  // canvas points
    engine::Vec2 up;
    Clicks expected;
};

class EnginePointer : public ::testing::TestWithParam<PointerCase> {};

TEST_P(EnginePointer, PointerOnScreenPixels) {
    const PointerCase& c = GetParam();
    Clicks clicks;
    World w;
    MakeButton(*w, clicks);
    const engine::Vec2 down = ToScreen(*w, c.down), up = ToScreen(*w, c.up);
    w->PointerDown(down.x, down.y);
    // A frame passes between down and up, so the held state has to survive an update.
    w.Frames(1);
    w->PointerUp(up.x, up.y);
    EXPECT_EQ(clicks, c.expected) << c.what;
}

// The button covers x 260 to 460 and y 590 to 690, so (270, 600) and (450, 680) are both inside,
// while x 462 and y 692 miss by two units. Changing the size in MakeButton means changing these
// points.
INSTANTIATE_TEST_SUITE_P(
    Engine, EnginePointer,
    ::testing::Values(PointerCase{"down and up on the button", {360, 640}, {360, 640}, {1, 1, 1}},
                      PointerCase{"up elsewhere on the button", {270, 600}, {450, 680}, {1, 1, 1}},
                      PointerCase{"slide off before release", {360, 640}, {360, 900}, {1, 1, 0}},
                      PointerCase{"down outside, up on it", {360, 900}, {360, 640}, {0, 0, 0}},
                      PointerCase{"just outside the right edge", {462, 640}, {462, 640}, {0, 0, 0}},
                      PointerCase{"just outside the top edge", {360, 692}, {360, 692}, {0, 0, 0}}));

TEST(EngineButtonTest, NonInteractableButtonDoesNothing) {
    Clicks clicks;
    World w;
    engine::Button* b = MakeButton(*w, clicks);
    b->SetInteractable(false);
    w->PressButton(*b);
    w->ReleaseButton(*b, true);
    const engine::Vec2 p = ToScreen(*w, {360, 640});
    w->PointerDown(p.x, p.y);
    w->PointerUp(p.x, p.y);
    EXPECT_EQ(clicks, (Clicks{}));
    EXPECT_FALSE(b->Pressed());
    // Lookup by name skips a button that is not interactable, though the object still exists.
    EXPECT_EQ(w->FindButton("btn"), nullptr);
}

TEST(EngineButtonTest, InactiveButtonDoesNothing) {
    Clicks clicks;
    World w;
    engine::Button* b = MakeButton(*w, clicks);
    b->GetObject()->SetActive(false);
    const engine::Vec2 p = ToScreen(*w, {360, 640});
    w->PointerDown(p.x, p.y);
    w->PointerUp(p.x, p.y);
    w->PressButton(*b);
    w->ReleaseButton(*b, true);
    EXPECT_EQ(clicks, (Clicks{}));
}

TEST(EngineButtonTest, ButtonDeactivatedWhileHeldIsReleasedWithoutClick) {
    Clicks clicks;
    World w;
    engine::Button* b = MakeButton(*w, clicks);
    const engine::Vec2 p = ToScreen(*w, {360, 640});
    w->PointerDown(p.x, p.y);
    b->GetObject()->SetActive(false);
    // The release arrives from SetActive itself, before the pointer goes up; the later pointer up
    // must not add a second one.
    EXPECT_EQ(clicks, (Clicks{1, 1, 0}));
    w->PointerUp(p.x, p.y);
    EXPECT_EQ(clicks, (Clicks{1, 1, 0}));
}

enum class Overlay { Blocking, NotARaycastTarget, Inactive, Underneath };

class EngineOverlay : public ::testing::TestWithParam<Overlay> {};

TEST_P(EngineOverlay, DimOverlayOnTopBlocksClicks) {
    Clicks clicks;
    World w;
    Object* under = nullptr;
    // Creation order decides what lies on top, so this case creates the overlay object before the
    // button and the other cases create it after.
    if (GetParam() == Overlay::Underneath) under = w->CreateObject("dim");
    MakeButton(*w, clicks);
    Object* dim = under ? under : w->CreateObject("dim");
    dim->size = support::CANVAS;
    auto* image = dim->AddComponent<engine::Image>();
    image->color = engine::Color{0.0f, 0.0f, 0.0f, 0.6f};
    if (GetParam() == Overlay::NotARaycastTarget) image->raycastTarget = false;
    if (GetParam() == Overlay::Inactive) dim->SetActive(false);

    const engine::Vec2 p = ToScreen(*w, {360, 640});
    w->PointerDown(p.x, p.y);
    w->PointerUp(p.x, p.y);
    const bool blocked = GetParam() == Overlay::Blocking;
    EXPECT_EQ(clicks, (blocked ? Clicks{} : Clicks{1, 1, 1}));
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineOverlay,
                         ::testing::Values(Overlay::Blocking, Overlay::NotARaycastTarget, Overlay::Inactive,
                                           Overlay::Underneath));

struct CanvasCase {
    engine::ScreenSize screen;
    float match;  // below 0: the engine's own rule
    engine::Vec2 canvasPoint;
    engine::Vec2 screenPoint;
};

class EngineCanvas : public ::testing::TestWithParam<CanvasCase> {};

TEST_P(EngineCanvas, CanvasToScreenLetterboxes) {
    const CanvasCase& c = GetParam();
    World w(c.screen);
    w->SetCanvasMatch(c.match);
    const engine::Vec2 s = ToScreen(*w, c.canvasPoint);
    EXPECT_NEAR(s.x, c.screenPoint.x, 0.01f);
    EXPECT_NEAR(s.y, c.screenPoint.y, 0.01f);
    // Mapping back through the inverse must return the starting canvas point, including for points
    // that fall off the screen.
    const engine::Vec2 back = w->CanvasToScreen().Inverse().Apply(s);
    EXPECT_NEAR(back.x, c.canvasPoint.x, 0.01f);
    EXPECT_NEAR(back.y, c.canvasPoint.y, 0.01f);
}

// Worked example for 900x800: following the height gives a scale of 800 / 1280 = 0.625, the canvas
// becomes 450 wide, and each side bar is (900 - 450) / 2 = 225. For 1440x1280 following the width,
// the scale is 2 and the canvas 2560 high, so its bottom edge lands at 640 + 1280 = 1920, below
// the screen.
INSTANTIATE_TEST_SUITE_P(
    Engine, EngineCanvas,
    ::testing::Values(
        // The reference shape fills the screen; y turns downward.
        CanvasCase{{450, 800}, -1.0f, {0, 0}, {0, 800}}, CanvasCase{{450, 800}, -1.0f, {720, 1280}, {450, 0}},
        CanvasCase{{720, 1280}, 0.0f, {100, 200}, {100, 1080}},
        // Wider: follows the height, bars left and right.
        CanvasCase{{900, 800}, -1.0f, {0, 0}, {225, 800}}, CanvasCase{{900, 800}, 1.0f, {720, 1280}, {675, 0}},
        // Taller: follows the width, bars above and below.
        CanvasCase{{450, 1000}, -1.0f, {0, 0}, {0, 900}}, CanvasCase{{450, 1000}, 0.0f, {720, 1280}, {450, 100}},
        // Following the width on a wider screen crops the top and bottom.
        CanvasCase{{1440, 1280}, 0.0f, {360, 640}, {720, 640}},
        CanvasCase{{1440, 1280}, 0.0f, {0, 0}, {0, 640 + 1280}}));

// Counts the clicks and the sums handed to it.
class Counter : public engine::Behaviour {
public:
    int clicks = 0;
    int total = 0;
    void Click() { ++clicks; }
    // Mixes in the string's length so that the total shows both arguments arrived: 40 with "ab"
    // gives 42.
    void Add(int amount, const std::string& why) { total += amount + static_cast<int>(why.size()); }
};

TEST(EngineButtonTest, ClickBoundToABehaviourStopsWhenTheBehaviourGoes) {
    Clicks clicks;
    World w;
    engine::Button* b = MakeButton(*w, clicks);
    auto* counter = w->CreateObject("counter")->AddComponent<Counter>();
    // Added beside the counting handler from MakeButton, which keeps running after the counter is
    // gone.
    b->OnClick(counter, &Counter::Click);
    w->PressButton(*b);
    w->ReleaseButton(*b, true);
    EXPECT_EQ(counter->clicks, 1);
    w->PressButton(*b);
    w->ReleaseButton(*b, false);
    EXPECT_EQ(counter->clicks, 1);

    w->Destroy(counter->GetObject());
    w->PressButton(*b);
    w->ReleaseButton(*b, true);  // the handler is still listed and must not reach the gone behaviour
    EXPECT_EQ(counter->clicks, 1);  // destroyed, but freed only at the end of the frame
    // Three presses and three releases, two of them over the button: the dead binding does not
    // stop the other click handler.
    EXPECT_EQ(clicks, (Clicks{3, 3, 2}));
}

TEST(EngineRefTest, BindPassesTheArgumentsOnWhileTheTargetLives) {
    World w;
    auto* counter = w->CreateObject("counter")->AddComponent<Counter>();
    const std::function<void(int, const std::string&)> add = engine::Bind(counter, &Counter::Add);
    add(40, "ab");
    EXPECT_EQ(counter->total, 42);
    counter->SetEnabled(false);
    add(1, "");  // disabled is not gone
    EXPECT_EQ(counter->total, 43);
    w->Destroy(counter->GetObject());
    add(100, "gone");  // a no-op, not a crash
    EXPECT_EQ(counter->total, 43);  // destroyed, but freed only at the end of the frame
    w.Frames(1);
    // The counter's memory may no longer be read here, so nothing is compared; the check is that
    // the call returns without reaching the freed object.
    add(100, "gone");
}

}  // namespace
