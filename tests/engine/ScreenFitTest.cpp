// The layout fits every screen: the reference canvas in the middle, the
// screen's own edges and its safe area for the parts that keep to them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/Button.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "tests/support/ScreenShapes.h"
#include "tests/support/World.h"

namespace {

using engine::Area;
using engine::Object;
using engine::Stretch;
using engine::Vec2;
using support::OnScreen;
using support::PixelRect;
using support::Shape;
using support::World;

constexpr float PX = 0.02f;  // rounding, in pixels

class ScreenFit : public ::testing::TestWithParam<Shape> {};

TEST_P(ScreenFit, TheScreenIsCoveredAndEdgePartsStayInTheSafeArea) {
    const Shape& c = GetParam();
    World w(c.screen);
    w->SetSafeArea(c.insets.top, c.insets.right, c.insets.bottom, c.insets.left);
    const auto W = static_cast<float>(c.screen.width), H = static_cast<float>(c.screen.height);

    // The screen's bounds in layout units are exactly the screen's pixels.
    const engine::Bounds all = w->ScreenBounds();
    const engine::Affine toScreen = w->CanvasToScreen();
    const Vec2 low = toScreen.Apply(all.origin), high = toScreen.Apply(all.origin + all.size);
    EXPECT_NEAR(low.x, 0, PX);
    EXPECT_NEAR(low.y, H, PX);
    EXPECT_NEAR(high.x, W, PX);
    EXPECT_NEAR(high.y, 0, PX);
    // The reference canvas always fits inside, whole, along one axis edge to edge.
    EXPECT_LE(all.origin.x, 0.001f);
    EXPECT_LE(all.origin.y, 0.001f);
    EXPECT_TRUE(std::abs(all.size.x - w->Canvas().x) < 0.01f ||
                std::abs(all.size.y - w->Canvas().y) < 0.01f);

    // A filled object covers the screen, a covering picture too, keeping its shape.
    Object* fill = w->CreateObject("fill");
    fill->area = Area::Screen;
    fill->stretch = Stretch::Fill;
    Object* picture = w->CreateObject("picture");
    picture->area = Area::Screen;
    picture->stretch = Stretch::Cover;
    picture->size = w->Canvas();
    // Inside a moved and scaled parent, the screen is still the screen.
    Object* holder = w->CreateObject("holder");
    holder->position = {37, -21};
    holder->scale = {0.5f, 0.5f};
    holder->size = {100, 100};
    Object* shade = w->CreateObject("shade", holder);
    shade->area = Area::Screen;
    shade->stretch = Stretch::Fill;

    // Parts held to each edge and corner of the safe area.
    const Vec2 anchors[] = {{0, 0}, {0.5f, 0}, {1, 0}, {0, 0.5f}, {0.5f, 0.5f}, {1, 0.5f}, {0, 1}, {0.5f, 1}, {1, 1}};
    std::vector<Object*> parts;
    for (Vec2 a : anchors) {
        Object* o = w->CreateObject("part");
        o->area = Area::SafeArea;
        o->anchor = a;
        o->pivot = a;
        o->size = {60, 40};
        parts.push_back(o);
    }
    w.Frames(1);

    for (const Object* o : {fill, picture, shade}) {
        const PixelRect r = OnScreen(*w, *o);
        EXPECT_LE(r.left, PX) << o->name;
        EXPECT_LE(r.top, PX) << o->name;
        EXPECT_GE(r.right, W - PX) << o->name;
        EXPECT_GE(r.bottom, H - PX) << o->name;
    }
    const PixelRect f = OnScreen(*w, *fill);
    EXPECT_NEAR(f.left, 0, PX);
    EXPECT_NEAR(f.right, W, PX);
    EXPECT_NEAR(f.top, 0, PX);
    EXPECT_NEAR(f.bottom, H, PX);
    EXPECT_NEAR(picture->size.x / picture->size.y, w->Canvas().x / w->Canvas().y, 1e-4f);

    const float safeLeft = c.insets.left, safeTop = c.insets.top;
    const float safeRight = W - c.insets.right, safeBottom = H - c.insets.bottom;
    for (size_t i = 0; i < parts.size(); ++i) {
        const PixelRect r = OnScreen(*w, *parts[i]);
        const Vec2 a = anchors[i];
        SCOPED_TRACE(testing::Message() << "anchor " << a.x << "," << a.y);
        EXPECT_GE(r.left, safeLeft - PX);
        EXPECT_GE(r.top, safeTop - PX);
        EXPECT_LE(r.right, safeRight + PX);
        EXPECT_LE(r.bottom, safeBottom + PX);
        // And each touches the edges it is held to.
        if (a.x == 0) {
            EXPECT_NEAR(r.left, safeLeft, PX);
        }
        if (a.x == 1) {
            EXPECT_NEAR(r.right, safeRight, PX);
        }
        if (a.y == 0) {
            EXPECT_NEAR(r.bottom, safeBottom, PX);
        }
        if (a.y == 1) {
            EXPECT_NEAR(r.top, safeTop, PX);
        }
        if (a.x == 0.5f) {
            EXPECT_NEAR((r.left + r.right) * 0.5f, (safeLeft + safeRight) * 0.5f, PX);
        }
        if (a.y == 0.5f) {
            EXPECT_NEAR((r.top + r.bottom) * 0.5f, (safeTop + safeBottom) * 0.5f, PX);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Engine, ScreenFit,
    ::testing::Values(Shape{{450, 800}, {}}, Shape{{720, 1280}, {}}, Shape{{1080, 1920}, {}},
                      Shape{{412, 915}, {}}, Shape{{412, 915}, {48, 0, 34, 0}},  // 20:9, notch and home bar
                      Shape{{390, 844}, {47, 0, 34, 0}}, Shape{{768, 1024}, {}},  // a 4:3 tablet
                      Shape{{1000, 500}, {0, 44, 21, 44}},                        // landscape, notch at a side
                      Shape{{300, 900}, {}}, Shape{{1920, 1080}, {}}, Shape{{1, 1}, {}}));

TEST(ScreenFitTest, TheReferenceShapeIsTheReferenceCanvasExactly) {
    for (const engine::ScreenSize s : {engine::ScreenSize{450, 800}, {720, 1280}, {1080, 1920}, {360, 640}}) {
        World w(s);
        const engine::Bounds b = w->ScreenBounds();
        EXPECT_EQ(b, (engine::Bounds{{0, 0}, w->Canvas()})) << s.width << "x" << s.height;
        EXPECT_EQ(w->SafeBounds(), b);
        // A part held to the top sits where the reference canvas puts it.
        Object* o = w->CreateObject("top");
        o->area = Area::SafeArea;
        o->anchor = {0.5f, 1};
        o->position = {-200, -100};
        EXPECT_EQ(o->WorldPosition(), (Vec2{160, 1180}));
    }
}

TEST(ScreenFitTest, InsetsAreCleanedAndNeverMoreThanTheScreen) {
    World w({400, 800});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    w->SetSafeArea(-5, nan, inf, 12);
    EXPECT_EQ(w->SafeArea(), (engine::SafeInsets{0, 0, 0, 12}));
    // Too much on one axis: both sides give way in proportion.
    w->SetSafeArea(600, 300, 600, 100);
    EXPECT_FLOAT_EQ(w->SafeArea().top, 400);
    EXPECT_FLOAT_EQ(w->SafeArea().bottom, 400);
    EXPECT_FLOAT_EQ(w->SafeArea().right, 300);
    EXPECT_FLOAT_EQ(w->SafeArea().left, 100);
    EXPECT_GE(w->SafeBounds().size.x, 0.0f);
    EXPECT_GE(w->SafeBounds().size.y, 0.0f);
    w->SetSafeArea(0, 0, 0, 0);
    EXPECT_EQ(w->SafeBounds(), w->ScreenBounds());
}

TEST(ScreenFitTest, SetWorldPositionKeepsToTheArea) {
    World w({412, 915});
    w->SetSafeArea(40, 0, 30, 0);
    Object* o = w->CreateObject("o");
    o->area = Area::SafeArea;
    o->anchor = {0.5f, 1};
    o->SetWorldPosition({100, 900});
    EXPECT_NEAR(o->WorldPosition().x, 100, 1e-3f);
    EXPECT_NEAR(o->WorldPosition().y, 900, 1e-3f);
}

// A pointer lands where the button is drawn, even when the window changed
// shape just before and no frame has fitted the layout since.
TEST(ScreenFitTest, APointerFindsTheButtonWhereItIsDrawnRightAfterAResize) {
    World w({450, 800});
    Object* panel = w->CreateObject("panel");
    panel->area = Area::SafeArea;
    panel->stretch = Stretch::Fill;
    Object* o = w->CreateObject("corner", panel);
    o->anchor = {1, 1};
    o->pivot = {1, 1};
    o->size = {100, 100};
    o->AddComponent<engine::Image>();
    auto* button = o->AddComponent<engine::Button>();
    int clicks = 0;
    button->onClick.Connect([&] { ++clicks; });
    w.Frames(1);

    for (const engine::ScreenSize s : {engine::ScreenSize{1000, 500}, {300, 900}, {768, 1024}}) {
        w.platform->SetScreen(s);
        // The top right corner of the screen, just inside.
        const float x = static_cast<float>(s.width) - 3, y = 3;
        w->PointerDown(x, y);
        w.Frames(1);
        w->PointerUp(x, y);
        w.Frames(1);
        const PixelRect r = OnScreen(*w, *o);
        EXPECT_NEAR(r.right, static_cast<float>(s.width), PX);
        EXPECT_NEAR(r.top, 0, PX);
    }
    EXPECT_EQ(clicks, 3);
}

}  // namespace
