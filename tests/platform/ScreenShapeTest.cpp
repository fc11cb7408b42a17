// The game at screens of every shape: the picture fills the screen, each
// screen's buttons lie inside the safe area, and a touch where a button is
// drawn presses that button.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include "kit/SceneKit.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/Button.h"
#include "engine/Engine.h"
#include "engine/PointerRouter.h"
#include "engine/Text.h"
#include "game/GameManager.h"
#include "kit/SceneKit.h"
#include "platform/render/Screenshot.h"
#include "sdk/Social.h"
#include "tests/support/GameWorld.h"
#include "tests/support/ScreenShapes.h"
#include "tests/support/Session.h"
#include "tests/support/TempDir.h"

namespace {

using engine::Object;
using engine::Vec2;
using support::PixelRect;
using support::Shape;

constexpr float PX = 0.5f;

// Whether the picture has a pixel left black: the renderer's clear colour, which the
// background never is.
bool HasBlackPixels(const std::string& file, int w, int h) {
    SDL_Surface* loaded = IMG_Load(file.c_str());
    if (!loaded) return true;
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    bool black = s->w != w || s->h != h;
    // Every edge, every 4th pixel, and a cross through the middle.
    const auto at = [&](int x, int y) {
        const auto* p = static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * 4;
        return p[0] == 0 && p[1] == 0 && p[2] == 0;
    };
    for (int x = 0; !black && x < s->w; x += 4)
        black = at(x, 0) || at(x, s->h - 1) || at(x, s->h / 2);
    for (int y = 0; !black && y < s->h; y += 4) black = at(0, y) || at(s->w - 1, y) || at(s->w / 2, y);
    SDL_FreeSurface(s);
    return black;
}

class ScreenShape : public ::testing::TestWithParam<Shape> {
protected:
    void SetUp() override {
        const Shape& c = GetParam();
        W = static_cast<float>(c.screen.width);
        H = static_cast<float>(c.screen.height);
        world = std::make_unique<support::World>(support::StartGame("HomeScene", support::World::Options(c.screen, 7)));
        e().SetSafeArea(c.insets.top, c.insets.right, c.insets.bottom, c.insets.left);
    }

    engine::Engine& e() { return *world->engine; }
    void Frames(int n) { world->Frames(n); }

    PixelRect OnScreen(const Object& o) { return support::OnScreen(e(), o); }

    // Each button is inside the safe area, and its middle, on screen, finds it.
    void ExpectButtons(const std::vector<std::string>& names) {
        const engine::SafeInsets& i = GetParam().insets;
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            engine::Button* b = e().FindButton(name);
            ASSERT_NE(b, nullptr);
            const PixelRect r = OnScreen(*b->GetObject());
            EXPECT_GE(r.left, i.left - PX);
            EXPECT_GE(r.top, i.top - PX);
            EXPECT_LE(r.right, W - i.right + PX);
            EXPECT_LE(r.bottom, H - i.bottom + PX);
            const Vec2 canvas = e().CanvasToScreen().Inverse().Apply(r.Centre());
            EXPECT_EQ(engine::PointerRouter::HitTest(canvas, e().Roots()), b);
        }
    }

    // A touch at the middle of where the button is drawn.
    void Touch(const std::string& name) {
        engine::Button* b = e().FindButton(name);
        ASSERT_NE(b, nullptr) << name;
        const Vec2 p = OnScreen(*b->GetObject()).Centre();
        e().PointerDown(1, p.x, p.y);
        Frames(1);
        e().PointerUp(1, p.x, p.y);
        Frames(1);
    }

    void ExpectFilled(const std::string& what) {
        const std::string file = dir.File(what + ".png");
        ASSERT_TRUE(platform::RenderToPng(e(), GetParam().screen.width, GetParam().screen.height, file));
        EXPECT_FALSE(HasBlackPixels(file, GetParam().screen.width, GetParam().screen.height)) << what;
    }

    float W = 0, H = 0;
    support::TempDir dir;
    std::unique_ptr<support::World> world;
};

TEST_P(ScreenShape, EveryScreenFillsAndItsButtonsAnswerWhereTheyAreDrawn) {
    Frames(60);  // the mode panel has opened
    ExpectFilled("mode");
    ExpectButtons({"btnPlay", "btnModeHighScore", "btnModeHome"});
    Touch("btnModeHome");
    Frames(60);
    ExpectFilled("home");
    ExpectButtons(
        {"btnMusic", "btnGift", "btnShop", "btnExit", "btnShowMode", "btnHighScore", "btnSocial", "btnRate", "btnMore"});
    Touch("btnShop");
    Frames(60);
    ExpectFilled("shop");
    ExpectButtons({"btnVideoOffer", "btnCloseShop"});
    Touch("btnCloseShop");
    Frames(60);
    Touch("btnShowMode");
    Frames(60);
    Touch("btnPlay");
    Frames(120);  // the game, with its banner loaded
    ASSERT_EQ(e().ActiveScene(), "GameScene");
    GameManager* gm = GameManager::Instance();
    ASSERT_NE(gm, nullptr);
    ASSERT_TRUE(gm->IsPlaying()) << "no rate prompt at the first game";
    ExpectFilled("game");
    const std::vector<std::string> controls{"btnLeft", "btnDown", "btnRight", "btnRotate", "btnDrop"};
    ExpectButtons(controls);
    ExpectButtons({"btnPause"});
    // The banner along the bottom leaves every control free.
    const Object* banner = e().FindActive("adBanner");
    ASSERT_NE(banner, nullptr);
    const PixelRect bannerRect = OnScreen(*banner);
    EXPECT_NEAR(bannerRect.bottom, H - GetParam().insets.bottom, PX);
    for (const std::string& name : controls)
        EXPECT_FALSE(OnScreen(*e().FindActive(name)).Overlaps(bannerRect)) << name;

    // Upright, the top bar keeps to the top as far from the safe area's edge as on the reference
    // shape; wider than tall, the pause button takes the top right corner. The controls sit over
    // the banner by a finger's width, 48 points (a pixel here).
    const float scale = e().CanvasToScreen().a;
    const engine::SafeInsets& i = GetParam().insets;
    const PixelRect pauseRect = OnScreen(*e().FindActive("btnPause"));
    if (W <= H) {
        EXPECT_NEAR(pauseRect.top - i.top, (1280 - 1215) * scale, 1.0f);
    } else {
        EXPECT_GT(pauseRect.left, W * 0.75f);
        EXPECT_LT(pauseRect.bottom, H * 0.3f);
    }
    for (const std::string& name : controls) {
        const float gap = bannerRect.top - OnScreen(*e().FindActive(name)).bottom;
        EXPECT_NEAR(gap, 48.0f, 1.0f) << name;
    }

    const float column = gm->currentBrick.Get()->brickPos.x;
    Touch("btnLeft");
    EXPECT_EQ(gm->currentBrick.Get()->brickPos.x, column - 1);
    Touch("btnPause");
    Frames(60);
    EXPECT_FALSE(gm->IsPlaying());
    ExpectFilled("pause");
    ExpectButtons({"btnContinue", "btnNewGame", "btnHome", "btnMusic", "btnSound", "btnRate"});
    Touch("btnRate");
    Frames(60);
    ExpectFilled("rate");
    ExpectButtons({"star1", "star5", "btnClose"});
    Touch("btnClose");
    Frames(60);
    Touch("btnContinue");
    Frames(30);
    EXPECT_TRUE(gm->IsPlaying());
}

INSTANTIATE_TEST_SUITE_P(Platform, ScreenShape,
                         ::testing::Values(Shape{{450, 800}, {}}, Shape{{412, 915}, {}},
                                           Shape{{412, 915}, {48, 0, 34, 0}}, Shape{{390, 844}, {47, 0, 34, 0}},
                                           Shape{{768, 1024}, {}}, Shape{{1000, 500}, {0, 44, 21, 44}},
                                           Shape{{300, 900}, {}}, Shape{{1920, 1080}, {}}));

// Whole sessions of the program at odd window shapes: the scripted tour runs and
// every screenshot is the window's size with no bar left black.
TEST(ScreenShapeSession, ScriptedSessionsFillOddWindows) {
    for (const engine::ScreenSize s : {engine::ScreenSize{412, 915}, {768, 1024}, {1000, 500}, {300, 900}}) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        support::TempDir dir;
        const std::string settings =
            "{\"windowWidth\": " + std::to_string(s.width) + ", \"windowHeight\": " + std::to_string(s.height) + "}";
        const std::string shot = dir.File("shot");
        const std::string script = "wait 1\nscreenshot " + shot + "_mode.png\nclick btnPlay\nwait 1.5\nscreenshot " +
                                   shot + "_game.png\nclick btnPause\nwait 1\nscreenshot " + shot +
                                   "_pause.png\ndump\n";
        const support::Session session = support::RunSession(dir, settings, script, 7);
        ASSERT_EQ(session.code, 0) << session.err;
        ASSERT_EQ(session.dumps.size(), 1u);
        EXPECT_EQ(session.dumps[0]["scene"], "GameScene");
        for (const char* which : {"_mode.png", "_game.png", "_pause.png"})
            EXPECT_FALSE(HasBlackPixels(shot + which, s.width, s.height)) << which;
    }
}

}  // namespace

// On a phone on its side the home screen, the mode panel and the board have layouts of their
// own: every button a finger's size (48 points, a pixel here) on its short side, 8 from its
// neighbours, and the ad whole and 48 from every button.
TEST(ScreenShapeWide, HomeModeAndBoardLeaveAFingerRoom) {
    // A copy that can log in, so that the board offers LOG IN.
    sdk::SetSocial(std::make_unique<sdk::FakeSocial>());
    struct Restore {
        ~Restore() { sdk::SetSocial(nullptr); }
    } restore;
    for (const engine::ScreenSize s : {engine::ScreenSize{915, 412}, {1000, 500}, {1280, 720}}) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        support::World world = support::StartGame("HomeScene", support::World::Options(s, 7));
        engine::Engine& e = *world.engine;
        auto check = [&](const std::vector<std::string>& names) {
            std::vector<PixelRect> rects;
            for (const std::string& name : names) {
                const engine::Button* b = e.FindButton(name);
                ASSERT_NE(b, nullptr) << name;
                const PixelRect r = support::OnScreen(e, *b->GetObject());
                EXPECT_GE(std::min(r.right - r.left, r.bottom - r.top), 48.0f - PX) << name;
                EXPECT_GE(r.left, -PX) << name;
                EXPECT_LE(r.right, s.width + PX) << name;
                EXPECT_GE(r.top, -PX) << name;
                EXPECT_LE(r.bottom, s.height + PX) << name;
                rects.push_back(r);
            }
            const auto gap = [](const PixelRect& a, const PixelRect& b) {
                const float dx = std::max(0.0f, std::max(a.left, b.left) - std::min(a.right, b.right));
                const float dy = std::max(0.0f, std::max(a.top, b.top) - std::min(a.bottom, b.bottom));
                return std::hypot(dx, dy);
            };
            for (size_t i = 0; i < rects.size(); ++i)
                for (size_t j = i + 1; j < rects.size(); ++j)
                    EXPECT_GE(gap(rects[i], rects[j]), 8.0f - PX) << names[i] << " and " << names[j];
            // Every word shown is drawn at least 12 points high, the ad's own aside.
            std::vector<const Object*> stack;
            for (const auto& root : e.Roots()) stack.push_back(root.get());
            while (!stack.empty()) {
                const Object* o = stack.back();
                stack.pop_back();
                if (!o->ActiveSelf() || o->name.rfind("ad", 0) == 0) continue;  // adRect, adBanner
                if (const auto* t = o->GetComponent<engine::Text>(); t && !t->text.empty()) {
                    EXPECT_GE(t->fontSize * std::abs(o->LocalToWorld().d * e.CanvasToScreen().d), 12.0f - PX)
                        << o->name << " \"" << t->text << "\"";
                }
                for (const auto& c : o->Children()) stack.push_back(c.get());
            }
            if (const Object* ad = e.FindActive("adRect")) {
                const PixelRect a = support::OnScreen(e, *ad);
                EXPECT_GE(a.left, -PX);
                EXPECT_LE(a.right, s.width + PX);
                EXPECT_LE(a.bottom, s.height + PX);
                for (size_t i = 0; i < rects.size(); ++i) EXPECT_GE(gap(a, rects[i]), 48.0f - PX) << names[i];
            }
        };
        world.Frames(60);
        check({"btnPlay", "btnModeHighScore", "btnModeHome"});
        const engine::Button* scores = e.FindButton("btnModeHighScore");
        ASSERT_NE(scores, nullptr);
        const support::PixelRect r = support::OnScreen(e, *scores->GetObject());
        e.PointerDown(1, r.Centre().x, r.Centre().y);
        world.Frames(1);
        e.PointerUp(1, r.Centre().x, r.Centre().y);
        world.Frames(60);
        check({"btnCloseLeader", "btnLogin"});
        const engine::Button* close = e.FindButton("btnCloseLeader");
        ASSERT_NE(close, nullptr);
        const support::PixelRect c = support::OnScreen(e, *close->GetObject());
        e.PointerDown(1, c.Centre().x, c.Centre().y);
        world.Frames(1);
        e.PointerUp(1, c.Centre().x, c.Centre().y);
        world.Frames(30);
        const engine::Button* home = e.FindButton("btnModeHome");
        ASSERT_NE(home, nullptr);
        const support::PixelRect h = support::OnScreen(e, *home->GetObject());
        e.PointerDown(1, h.Centre().x, h.Centre().y);
        world.Frames(1);
        e.PointerUp(1, h.Centre().x, h.Centre().y);
        world.Frames(60);
        check({"btnMusic", "btnGift", "btnShop", "btnExit", "btnShowMode", "btnHighScore", "btnSocial", "btnRate",
               "btnMore"});
    }
}
