// The window draws only what changed: after every kind of change the picture
// it keeps (skipped frames, the composed layer, the draws over it, the regions
// drawn again over a kept picture) must equal a fresh full redraw of the scene.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Resources.h"
#include "engine/Text.h"
#include "kit/ScrollList.h"
#include "leaderboard/ui/LeaderManager.h"
#include "leaderboard/ui/LeaderboardScreen.h"
#include "scenes/Scenes.h"
#include "sdk/Social.h"
#include "platform/headless/HeadlessPlatform.h"
#include "platform/headless/Script.h"
#include "platform/render/Renderer.h"
#include "tests/support/GameWorld.h"
#include "tests/support/World.h"

namespace {

using engine::Color;
using engine::Object;
using support::World;

engine::SpritePtr Checker(bool opaque) {
    auto s = std::make_shared<engine::Sprite>();
    s->name = opaque ? "checker" : "ring";
    s->generate = [opaque](int px) {
        engine::PixelData d{px, px, std::vector<uint32_t>(static_cast<size_t>(px) * px)};
        for (int y = 0; y < px; ++y)
            for (int x = 0; x < px; ++x) {
                const bool on = ((x / 4) + (y / 4)) % 2 == 0;
                const uint32_t alpha = opaque ? 0xffu : (on ? 0xc0u : 0x20u);
                d.pixels[static_cast<size_t>(y) * px + x] = (alpha << 24) | (on ? 0x3080f0u : 0xf0a030u);
            }
        return d;
    };
    return s;
}

// A persistent renderer drawing changes into one surface, beside a fresh one
// that redraws everything.
class Screens {
public:
    Screens(int w, int h)
        : kept_(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888)),
          keptRenderer_(SDL_CreateSoftwareRenderer(kept_)),
          renderer_(std::make_unique<platform::Renderer>(keptRenderer_)) {}
    ~Screens() {
        renderer_.reset();
        SDL_DestroyRenderer(keptRenderer_);
        SDL_FreeSurface(kept_);
    }
    // Draws what changed; true when a picture was drawn.
    bool Draw(engine::Engine& e, bool force = false) {
        const bool drew = renderer_->DrawChanged(e, force);
        SDL_RenderPresent(keptRenderer_);
        return drew;
    }
    [[nodiscard]] size_t LastDraws() const { return renderer_->LastDrawCount(); }
    [[nodiscard]] uint64_t TexturesMade() const { return renderer_->TexturesMade(); }
    // Whether the kept picture equals a full redraw by the same renderer
    // (same textures), pixel for pixel.
    [[nodiscard]] bool MatchesFullRedraw(engine::Engine& e) const {
        SDL_Texture* target =
            SDL_CreateTexture(keptRenderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, kept_->w, kept_->h);
        SDL_SetRenderTarget(keptRenderer_, target);
        renderer_->DrawScene(e);
        std::vector<uint32_t> full(static_cast<size_t>(kept_->w) * kept_->h);
        SDL_RenderReadPixels(keptRenderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, full.data(), kept_->w * 4);
        SDL_SetRenderTarget(keptRenderer_, nullptr);
        SDL_DestroyTexture(target);
        return Same(full.data());
    }
    // Whether the kept picture equals what a window opened now would show.
    [[nodiscard]] bool MatchesFreshWindow(engine::Engine& e) const {
        SDL_Surface* full = SDL_CreateRGBSurfaceWithFormat(0, kept_->w, kept_->h, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_Renderer* sr = SDL_CreateSoftwareRenderer(full);
        {
            platform::Renderer fresh(sr);
            fresh.DrawScene(e);
        }
        SDL_RenderPresent(sr);
        std::vector<uint32_t> pixels(static_cast<size_t>(full->w) * full->h);
        for (int y = 0; y < full->h; ++y)
            std::memcpy(pixels.data() + static_cast<size_t>(y) * full->w,
                        static_cast<const char*>(full->pixels) + static_cast<ptrdiff_t>(y) * full->pitch,
                        static_cast<size_t>(full->w) * 4);
        SDL_DestroyRenderer(sr);
        SDL_FreeSurface(full);
        return Same(pixels.data());
    }

private:
    [[nodiscard]] bool Same(const uint32_t* pixels) const {
        for (int y = 0; y < kept_->h; ++y)
            if (std::memcmp(pixels + static_cast<size_t>(y) * kept_->w,
                            static_cast<const char*>(kept_->pixels) + static_cast<ptrdiff_t>(y) * kept_->pitch,
                            static_cast<size_t>(kept_->w) * 4) != 0)
                return false;
        return true;
    }

    SDL_Surface* kept_;
    SDL_Renderer* keptRenderer_;
    std::unique_ptr<platform::Renderer> renderer_;
};

// The same on a GL renderer of an offscreen window, whose clipping leaves
// every pixel it lets through as an unclipped draw makes it: the picture is
// drawn into a target texture, which keeps its pixels, and the renderer is
// told so, so that it draws again only the regions that changed.
class GlScreens {
public:
    GlScreens(int w, int h) : w_(w), h_(h) {
        if (!OffscreenVideo()) return;
        window_ = SDL_CreateWindow("render test", 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window_) sdl_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
        if (!sdl_) return;
        kept_ = SDL_CreateTexture(sdl_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
        full_ = SDL_CreateTexture(sdl_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
        renderer_ = std::make_unique<platform::Renderer>(sdl_);
        keeps_ = renderer_->KeepPicture(true);
    }
    ~GlScreens() {
        renderer_.reset();
        if (kept_) SDL_DestroyTexture(kept_);
        if (full_) SDL_DestroyTexture(full_);
        if (sdl_) SDL_DestroyRenderer(sdl_);
        if (window_) SDL_DestroyWindow(window_);
    }
    GlScreens(const GlScreens&) = delete;
    GlScreens& operator=(const GlScreens&) = delete;
    [[nodiscard]] bool Ready() const { return keeps_ && kept_ && full_; }

    bool Draw(engine::Engine& e, bool force = false) {
        SDL_SetRenderTarget(sdl_, kept_);
        const bool drew = renderer_->DrawChanged(e, force);
        SDL_SetRenderTarget(sdl_, nullptr);
        return drew;
    }
    // The share of the output the last picture drew.
    [[nodiscard]] double DrawnShare() const {
        double area = 0;
        for (const platform::PixelRect& r : renderer_->Drawn()) area += static_cast<double>(r.w) * r.h;
        return area / (static_cast<double>(w_) * h_);
    }
    [[nodiscard]] bool MatchesFullRedraw(engine::Engine& e) { return MatchesDrawing(*renderer_, e); }
    [[nodiscard]] bool MatchesFreshWindow(engine::Engine& e) {
        platform::Renderer fresh(sdl_);
        return MatchesDrawing(fresh, e);
    }

private:
    // Started once for the test program and kept: the GL driver stays loaded,
    // so what it keeps for itself is not taken for a leak when it would go.
    static bool OffscreenVideo() {
        static const bool started = [] {
            SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
            // The last GL window would unload the library as it goes: held here.
            return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
        }();
        return started;
    }
    bool MatchesDrawing(platform::Renderer& r, engine::Engine& e) {
        SDL_SetRenderTarget(sdl_, full_);
        r.DrawScene(e);
        SDL_SetRenderTarget(sdl_, nullptr);
        return Read(kept_) == Read(full_);
    }
    std::vector<uint32_t> Read(SDL_Texture* t) {
        std::vector<uint32_t> pixels(static_cast<size_t>(w_) * h_);
        SDL_SetRenderTarget(sdl_, t);
        SDL_RenderReadPixels(sdl_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w_ * 4);
        SDL_SetRenderTarget(sdl_, nullptr);
        return pixels;
    }

    int w_, h_;
    bool keeps_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* sdl_ = nullptr;
    SDL_Texture* kept_ = nullptr;
    SDL_Texture* full_ = nullptr;
    std::unique_ptr<platform::Renderer> renderer_;
};

struct Scene {
    Object* background;
    Object* box;  // a clipping box with cells in it
    std::vector<Object*> cells;
    Object* label;
    Object* top;  // drawn last, over the rest
};

Scene Build(engine::Engine& e) {
    Scene s{};
    s.background = e.CreateObject("background");
    s.background->size = support::CANVAS;
    s.background->AddComponent<engine::Image>()->sprite = Checker(true);
    s.box = e.CreateObject("box");
    s.box->size = {400, 600};
    s.box->clipChildren = true;
    s.box->AddComponent<engine::Image>()->color = Color::Rgb(0x203060, 0.8f);
    for (int i = 0; i < 12; ++i) {
        Object* c = e.CreateObject("cell", s.box);
        c->anchor = {0, 0};
        c->size = {60, 60};
        c->position = {40.0f + 70.0f * (i % 5), 40.0f + 70.0f * (i / 5)};
        c->AddComponent<engine::Image>()->sprite = Checker(i % 2 == 0);
        s.cells.push_back(c);
    }
    s.label = e.CreateObject("label");
    s.label->size = {500, 80};
    s.label->position = {0, 450};
    s.label->AddComponent<engine::Text>()->text = "Score 120";
    s.top = e.CreateObject("top");
    s.top->size = {200, 100};
    s.top->position = {0, -500};
    s.top->AddComponent<engine::Image>()->color = Color::Rgb(0xffffff, 0.5f);
    return s;
}

struct Change {
    const char* kind;
    std::function<void(engine::Engine&, support::World&, Scene&)> apply;
};

// Every kind of change, one after another, each followed by frames in which
// the picture settles.
template <class Pictures>
void CheckEveryKindOfChange(Pictures& screens, World& w) {
    const std::vector<Change> changes{
        {"create",
         [](auto& e, auto&, Scene& s) {
             Object* o = e.CreateObject("new", s.box);
             o->size = {50, 50};
             o->AddComponent<engine::Image>()->color = Color::Rgb(0x40ff40);
         }},
        {"destroy", [](auto& e, auto&, Scene& s) { e.Destroy(s.cells[3]); }},
        {"move", [](auto&, auto&, Scene& s) { s.cells[5]->position.y -= 70.0f; }},
        {"move past the clip", [](auto&, auto&, Scene& s) { s.cells[6]->position.x = 380.0f; }},
        {"scale",
         [](auto&, auto&, Scene& s) {
             s.cells[7]->scale = {1.3f, 0.8f};
         }},
        {"turn", [](auto&, auto&, Scene& s) { s.cells[8]->rotation = 30.0f; }},
        {"hide", [](auto&, auto&, Scene& s) { s.cells[9]->SetActive(false); }},
        {"show", [](auto&, auto&, Scene& s) { s.cells[9]->SetActive(true); }},
        {"colour", [](auto&, auto&, Scene& s) { s.top->GetComponent<engine::Image>()->color = Color::Rgb(0xff2020); }},
        {"sprite", [](auto&, auto&, Scene& s) { s.cells[10]->GetComponent<engine::Image>()->sprite = Checker(false); }},
        {"text", [](auto&, auto&, Scene& s) { s.label->GetComponent<engine::Text>()->text = "Score 150"; }},
        {"font", [](auto&, auto&, Scene& s) { s.label->GetComponent<engine::Text>()->fontSize = 44.0f; }},
        {"disable", [](auto&, auto&, Scene& s) { s.top->GetComponent<engine::Image>()->SetEnabled(false); }},
        {"background",
         [](auto&, auto&, Scene& s) { s.background->GetComponent<engine::Image>()->color = Color::Rgb(0xc0c0ff); }},
        {"tween",
         [](auto& e, auto&, Scene& s) {
             e.StartTween(s.cells[11], engine::TweenSpec{.property = engine::TweenProperty::Position,
                                                         .to = {300, 300},
                                                         .duration = 0.1f,
                                                         .onComplete = {}});
         }},
        {"resize",
         [](auto&, auto& w, Scene&) {
             w.platform->SetScreen({400, 800});
         }},
        {"reparent", [](auto&, auto&, Scene& s) { s.cells[0]->SetParent(nullptr, true); }},
    };
    Scene s = Build(*w);
    w.Frames(1);
    ASSERT_TRUE(screens.Draw(*w));
    ASSERT_TRUE(screens.MatchesFullRedraw(*w));
    for (const Change& c : changes) {
        SCOPED_TRACE(c.kind);
        c.apply(*w, w, s);
        w.Frames(1);
        EXPECT_TRUE(screens.Draw(*w));
        EXPECT_TRUE(screens.MatchesFullRedraw(*w));
        // The frames after it (a tween still running) stay right, and a still
        // picture is not drawn again.
        // A few frames later (a tween ran out, a new size settled) the
        // picture stays still and is not drawn again.
        int lastDrawn = 0;
        for (int i = 1; i <= 20; ++i) {
            w.Frames(1);
            if (screens.Draw(*w)) lastDrawn = i;
            EXPECT_TRUE(screens.MatchesFullRedraw(*w));
        }
        EXPECT_LT(lastDrawn, 12);
        // Settled, it is what a newly opened window shows.
        EXPECT_TRUE(screens.MatchesFreshWindow(*w));
    }
}

TEST(RenderChangesTest, EveryKindOfChangeEqualsAFullRedraw) {
    World w;
    Screens screens(450, 800);
    CheckEveryKindOfChange(screens, w);
}

// Over a kept picture, each change is drawn again only where it is.
TEST(RenderChangesTest, EveryKindOfChangeDrawnAgainInPartEqualsAFullRedraw) {
    GlScreens screens(450, 800);
    if (!screens.Ready()) GTEST_SKIP() << "no GL renderer for an offscreen window here";
    World w;
    CheckEveryKindOfChange(screens, w);
}

TEST(RenderChangesTest, ChangesOverTheLayerDrawOnlyWhatIsOverIt) {
    World w;
    Scene s = Build(*w);
    Screens screens(450, 800);
    w.Frames(1);
    screens.Draw(*w);
    const size_t all = screens.LastDraws();
    // The first change settles the layer: everything drawn before the label.
    s.label->GetComponent<engine::Text>()->text = "Score 130";
    w.Frames(1);
    ASSERT_TRUE(screens.Draw(*w));
    s.label->GetComponent<engine::Text>()->text = "Score 140";
    w.Frames(1);
    ASSERT_TRUE(screens.Draw(*w));
    EXPECT_EQ(screens.LastDraws(), 3u) << "the layer, the label and the top, of " << all;
    EXPECT_TRUE(screens.MatchesFullRedraw(*w));
    // Forced (the window was uncovered): drawn although nothing changed.
    w.Frames(1);
    EXPECT_FALSE(screens.Draw(*w));
    EXPECT_TRUE(screens.Draw(*w, true));
    EXPECT_TRUE(screens.MatchesFullRedraw(*w));
}

// A draw its clip leaves nothing of is not made, and leaves the picture as it was.
TEST(RenderChangesTest, DrawsClippedAwayWholeAreNotMade) {
    World w;
    Scene s = Build(*w);
    w.Frames(1);
    Screens inside(450, 800);
    ASSERT_TRUE(inside.Draw(*w));
    EXPECT_EQ(inside.LastDraws(), 16u) << "the background, the box, 12 cells, the label and the top";
    // Below the box's bottom edge, still in the window: clipped away whole.
    for (Object* c : s.cells) c->position.y = -200.0f;
    w.Frames(1);
    Screens outside(450, 800);
    ASSERT_TRUE(outside.Draw(*w));
    EXPECT_EQ(outside.LastDraws(), 4u);
    EXPECT_TRUE(outside.MatchesFreshWindow(*w));
    // Half out: still drawn, cut at the edge.
    s.cells[0]->position.y = 10.0f;
    w.Frames(1);
    ASSERT_TRUE(outside.Draw(*w, true));
    EXPECT_TRUE(outside.MatchesFreshWindow(*w));
}

// The layer made while a part of the picture still moved grows once that part stands
// still: what is drawn over it each picture is then only what still changes.
TEST(RenderChangesTest, ALayerMadeWhileMoreMovedGrowsWhenThatStandsStill) {
    World w;
    Scene s = Build(*w);
    Screens screens(450, 800);
    w.Frames(1);
    ASSERT_TRUE(screens.Draw(*w));
    int n = 0;
    const auto label = [&] { s.label->GetComponent<engine::Text>()->text = "Score " + std::to_string(++n); };
    for (int i = 0; i < 4; ++i) {
        s.cells[5]->position.x += 2.0f;
        label();
        w.Frames(1);
        ASSERT_TRUE(screens.Draw(*w));
    }
    EXPECT_EQ(screens.LastDraws(), 10u) << "the layer (up to the moving cell), 7 cells, the label and the top";
    size_t draws = 0;
    for (int i = 0; i < 4; ++i) {
        label();
        w.Frames(1);
        ASSERT_TRUE(screens.Draw(*w));
        draws = screens.LastDraws();
        EXPECT_TRUE(screens.MatchesFullRedraw(*w));
    }
    EXPECT_EQ(draws, 3u) << "the layer, the label and the top";
    EXPECT_TRUE(screens.MatchesFreshWindow(*w));
}

// The board's fifty rows dragged from the top to the end and back: every picture equals a full
// redraw, draws only the rows in view over the layer, and makes no texture (every row's texts
// and pictures are made once, when the list is filled, and kept while they scroll).
TEST(RenderChangesTest, TheBoardScrollsWithoutMakingTexturesAndDrawsOnlyTheRowsInView) {
    World w;
    auto social = std::make_unique<sdk::FakeSocial>();
    social->answer = [](const std::string&) { return sdk::GraphResult{std::string("no picture"), {}, {}}; };
    sdk::SetSocial(std::move(social));
    const scenes::LeaderScreen board = scenes::BuildLeaderboard(*w);
    board.root->SetActive(true);
    std::vector<LeaderConfig> players;
    for (int i = 1; i <= 50; ++i)
        players.push_back(LeaderConfig("u" + std::to_string(i), "Player " + std::to_string(i), "DE"));
    board.manager->ProcessData(1, players);
    ScrollList* list = board.manager->parentLeader.Get()->Parent()->GetComponent<ScrollList>();
    ASSERT_NE(list, nullptr);
    Screens screens(450, 800);
    for (int f = 0; f < 10; ++f) {
        w.Frames(1);
        screens.Draw(*w);
    }
    const uint64_t made = screens.TexturesMade();
    // Down to the end, a little more than a third of a row a picture, and back.
    std::vector<float> down;
    for (float o = 0.0f; o < list->MaxOffset(); o += 37.5f) down.push_back(o);
    down.push_back(list->MaxOffset());
    std::vector<float> offsets = down;
    offsets.insert(offsets.end(), down.rbegin(), down.rend());
    size_t most = 0;
    int pictures = 0, mismatched = 0;
    for (float offset : offsets) {
        list->ScrollTo(offset);
        w.Frames(1);
        if (screens.Draw(*w)) ++pictures;
        most = std::max(most, screens.LastDraws());
        if (!screens.MatchesFullRedraw(*w)) ++mismatched;
    }
    EXPECT_GT(pictures, 100);
    EXPECT_EQ(mismatched, 0);
    EXPECT_EQ(screens.TexturesMade(), made) << "no texture is made while the rows scroll";
    // Nine rows show in the list's 800 units, ten when cut at both ends; a row is its card,
    // position, picture's back, picture, flag, name and score.
    EXPECT_LE(most, 1u + 10u * 7u + 2u) << "the layer, the rows in view and what is over them";
    sdk::SetSocial(nullptr);
}

// The game itself, played by a script: every frame's kept picture equals a
// full redraw (bricks fall, slide, turn, land, rows clear, the panel opens).
TEST(RenderChangesTest, APlayedGameStaysEqualToAFullRedraw) {
    World w = support::StartGame("GameScene", support::Seeded(3));
    Screens screens(450, 800);
    const std::vector<std::pair<int, engine::Key>> presses{
        {20, engine::Key::Left},  {35, engine::Key::Up},    {50, engine::Key::Space},  {80, engine::Key::Right},
        {95, engine::Key::Space}, {130, engine::Key::Down}, {200, engine::Key::Space}, {260, engine::Key::Escape}};
    int drawn = 0, mismatched = 0;
    for (int frame = 0; frame < 320; ++frame) {
        for (auto& [at, key] : presses) {
            if (frame == at) w->GetInput().Press(key);
            if (frame == at + 3) w->GetInput().Release(key);
        }
        w.Frames(1);
        if (screens.Draw(*w)) ++drawn;
        if (frame % 4 == 0 && !screens.MatchesFullRedraw(*w)) ++mismatched;
    }
    EXPECT_EQ(mismatched, 0);
    EXPECT_GT(drawn, 0);
    // The panel settled: drawn as a newly opened window would draw it.
    w.Frames(60);
    screens.Draw(*w);
    w.Frames(1);
    screens.Draw(*w);
    EXPECT_TRUE(screens.MatchesFreshWindow(*w));
}

// Over a kept picture only the regions where draws changed are drawn again:
// movers that overlap one another and cross the clipping box's edge, turning,
// objects that come and go, a text that changes and a shaded panel that grows
// over everything equal a full redraw at every frame.
TEST(RenderChangesTest, RegionsDrawnAgainOverAKeptPictureEqualAFullRedraw) {
    World w;
    Scene s = Build(*w);
    std::vector<Object*> movers;
    for (int i = 0; i < 5; ++i) {
        Object* o = w->CreateObject("mover");
        o->size = {90, 90};
        o->AddComponent<engine::Image>()->sprite = Checker(i % 2 == 0);
        movers.push_back(o);
    }
    GlScreens screens(450, 800);
    if (!screens.Ready()) GTEST_SKIP() << "no GL renderer for an offscreen window here";
    std::vector<Object*> comers;
    Object* panel = nullptr;
    int mismatched = 0, inPart = 0;
    for (int frame = 0; frame < 240; ++frame) {
        for (size_t i = 0; i < movers.size(); ++i) {
            // Close together, so that they overlap and cross.
            const float t = static_cast<float>(frame) * 0.04f * static_cast<float>(i + 1);
            movers[i]->position = {-60.0f + 30.0f * static_cast<float>(i) + 110.0f * std::sin(t),
                                   -40.0f + 25.0f * static_cast<float>(i) + 70.0f * std::cos(t * 0.7f)};
            movers[i]->rotation = i % 2 == 0 ? 0.0f : static_cast<float>(frame) * 2.5f;
        }
        // In and out of the clipping box.
        s.cells[4]->position.x = 300.0f + 120.0f * std::sin(static_cast<float>(frame) * 0.05f);
        if (frame % 30 == 10) {
            Object* o = w->CreateObject("comer", frame % 60 == 10 ? s.box : nullptr);
            o->size = {70, 40};
            o->position = {static_cast<float>((frame * 37) % 300) - 150.0f,
                           static_cast<float>((frame * 53) % 500) - 250.0f};
            o->AddComponent<engine::Image>()->color = Color::Rgb(0x40ff40, 0.6f);
            comers.push_back(o);
        }
        if (frame % 30 == 25 && comers.size() > 1) {
            w->Destroy(comers.front());
            comers.erase(comers.begin());
        }
        if (frame % 45 == 0) s.label->GetComponent<engine::Text>()->text = "Score " + std::to_string(frame * 10);
        if (frame == 150) {
            // A shade over everything and a panel growing on it, as a panel opens.
            Object* shade = w->CreateObject("shade");
            shade->size = support::CANVAS;
            shade->AddComponent<engine::Image>()->color = Color{0, 0, 0, 0.55f};
            panel = w->CreateObject("panel", shade);
            panel->size = {500, 700};
            panel->scale = {0.1f, 0.1f};
            panel->AddComponent<engine::Image>()->color = Color::Rgb(0x222c52);
            Object* caption = w->CreateObject("caption", panel);
            caption->size = {400, 80};
            caption->AddComponent<engine::Text>()->text = "READY?";
        }
        if (panel && panel->scale.x < 1.0f) panel->scale = panel->scale * 1.2f;
        w.Frames(1);
        const bool drew = screens.Draw(*w);
        if (drew && screens.DrawnShare() < 0.5) ++inPart;
        if (!screens.MatchesFullRedraw(*w)) ++mismatched;
    }
    EXPECT_EQ(mismatched, 0);
    // Most pictures were drawn again in part, not whole.
    EXPECT_GT(inPart, 150);
    EXPECT_TRUE(screens.MatchesFreshWindow(*w));
}

// The home screen as it starts: cells drift and turn behind the title, the
// mode panel opens over them, closes and opens again. Every picture drawn
// again in part over the kept one equals a full redraw.
TEST(RenderChangesTest, TheHomeScreenDrawnAgainInPartEqualsAFullRedraw) {
    World w = support::StartGame(scenes::FIRST_SCENE, support::Seeded(5));
    GlScreens screens(450, 800);
    if (!screens.Ready()) GTEST_SKIP() << "no GL renderer for an offscreen window here";
    const auto click = [&](const char* name) {
        engine::Button* b = w->FindButton(name);
        ASSERT_NE(b, nullptr) << name;
        w->PressButton(*b);
        w->ReleaseButton(*b, true);
    };
    int mismatched = 0, drawn = 0, drawnUnderPanel = 0;
    double steady = 0;  // the largest share drawn again while the decoration moved on its own
    for (int frame = 0; frame < 520; ++frame) {
        if (frame == 100) click("btnModeHome");
        if (frame == 400) click("btnShowMode");
        w.Frames(1);
        const bool drew = screens.Draw(*w);
        if (drew) ++drawn;
        // Once the panel and its advertisement have come.
        if (drew && ((frame > 70 && frame < 100) || frame > 470)) ++drawnUnderPanel;
        if (frame > 120 && frame < 400) steady = std::max(steady, screens.DrawnShare());
        if (!screens.MatchesFullRedraw(*w)) ++mismatched;
    }
    ASSERT_EQ(w->ActiveScene(), "HomeScene");
    EXPECT_EQ(mismatched, 0);
    EXPECT_GT(drawn, 300);
    EXPECT_LT(steady, 0.3) << "the moving cells are a small part of the screen";
    EXPECT_EQ(drawnUnderPanel, 0) << "under the open panel's shade the decoration stands still";
}

// The plain fill is made a few pixels big whatever size it is drawn at, and
// looks exactly as a fill made at the drawn size: shades, turned and scaled.
TEST(RenderChangesTest, APlainFillFromAFewPixelsLooksAsOneAtFullSize) {
    support::LoadArtOnce();
    const engine::SpritePtr white = engine::Resources::GetSprite("white");
    ASSERT_TRUE(white);
    const engine::PixelData small = white->generate(1920);
    EXPECT_LE(small.width * small.height, 16);
    auto full = std::make_shared<engine::Sprite>();
    full->name = "white at full size";
    full->generate = [](int px) {
        return engine::PixelData{px, px, std::vector<uint32_t>(static_cast<size_t>(px) * px, 0xffffffffu)};
    };

    World w({450, 800}, 1);
    Object* back = w->CreateObject("back");
    back->size = support::CANVAS;
    back->AddComponent<engine::Image>()->sprite = Checker(true);
    struct Fill {
        engine::Vec2 size, position, scale;
        float angle;
        Color color;
    };
    const Fill fills[] = {
        {support::CANVAS, {0, 0}, {1, 1}, 0, Color{0, 0, 0, 0.55f}},
        {{300, 120}, {-100, 300}, {1, 1}, 0, Color::Rgb(0x3ddc84)},
        {{200, 200}, {120, -200}, {1, 1}, 30, Color::Rgb(0xffd54a, 0.7f)},
        {{90, 50}, {0, -450}, {2.5f, 0.6f}, 0, Color::Rgb(0xffffff, 0.35f)},
    };
    std::vector<engine::Image*> images;
    for (const Fill& f : fills) {
        Object* o = w->CreateObject("fill");
        o->size = f.size;
        o->position = f.position;
        o->scale = f.scale;
        o->rotation = f.angle;
        engine::Image* image = o->AddComponent<engine::Image>();
        image->sprite = white;
        image->color = f.color;
        images.push_back(image);
    }
    w.Frames(1);
    Screens screens(450, 800);
    ASSERT_TRUE(screens.Draw(*w, true));
    for (engine::Image* image : images) image->sprite = full;
    EXPECT_TRUE(screens.MatchesFreshWindow(*w));
}

}  // namespace

namespace {
// A sprite of one colour that counts how often its pixels are made.
engine::SpritePtr Counted(const char* name, uint32_t rgb, int& made) {
    auto s = std::make_shared<engine::Sprite>();
    s->name = name;
    s->generate = [rgb, &made](int px) {
        ++made;
        return engine::PixelData{px, px, std::vector<uint32_t>(static_cast<size_t>(px) * px, 0xff000000u | rgb)};
    };
    return s;
}
}  // namespace

// A texture no picture on screen draws any more is let go once another is
// made a while later (the home screen's while a game is played); one still on
// screen, in the layer or over it, is kept however long it stays the same.
TEST(RenderChangesTest, TexturesNoLongerOnScreenAreLetGoAndMadeAgainAlike) {
    World w;
    int backMade = 0, aMade = 0, bMade = 0, cMade = 0;
    Object* back = w->CreateObject("back");
    back->size = support::CANVAS;
    back->AddComponent<engine::Image>()->sprite = Counted("back", 0x204080, backMade);
    std::vector<Object*> shown;
    for (auto [name, made] : {std::pair<const char*, int*>{"a", &aMade}, {"b", &bMade}, {"c", &cMade}}) {
        Object* o = w->CreateObject(name);
        o->size = {200, 200};
        o->AddComponent<engine::Image>()->sprite = Counted(name, 0xf0a030, *made);
        o->SetActive(false);
        shown.push_back(o);
    }
    Screens screens(450, 800);
    const auto show = [&](size_t which) {
        for (size_t i = 0; i < shown.size(); ++i) shown[i]->SetActive(i == which);
        for (int f = 0; f < 60; ++f) {
            w.Frames(1);
            screens.Draw(*w);
        }
        // The fresh window makes its own textures: those are not counted.
        const int counts[4] = {backMade, aMade, bMade, cMade};
        EXPECT_TRUE(screens.MatchesFreshWindow(*w));
        backMade = counts[0], aMade = counts[1], bMade = counts[2], cMade = counts[3];
    };
    show(0);
    show(1);  // a is still in the last picture when b is made
    show(2);  // a is let go when c is made
    show(0);
    EXPECT_EQ(aMade, 2) << "a was made again after it had been let go";
    EXPECT_EQ(bMade, 1);
    EXPECT_EQ(cMade, 1);
    EXPECT_EQ(backMade, 1) << "the background stayed on screen throughout";
}

namespace {
// The pixels of a software renderer's surface, row after row.
std::vector<uint32_t> PixelsOf(SDL_Surface* s) {
    std::vector<uint32_t> pixels(static_cast<size_t>(s->w) * s->h);
    for (int y = 0; y < s->h; ++y)
        std::memcpy(pixels.data() + static_cast<size_t>(y) * s->w,
                    static_cast<const char*>(s->pixels) + static_cast<ptrdiff_t>(y) * s->pitch,
                    static_cast<size_t>(s->w) * 4);
    return pixels;
}
}  // namespace

// A page makes its first picture's pixels before its canvas has a renderer, and draws them
// once it has one: the picture is the one a renderer with its output from the start draws
// (the home screen's pictures and texts), and nothing prepared is made a second time.
TEST(RenderChangesTest, APicturePreparedBeforeItsOutputEqualsOneDrawnWithIt) {
    World w = support::StartGame(scenes::FIRST_SCENE, support::Seeded(5));
    w.Frames(3);
    ASSERT_EQ(w->ActiveScene(), "HomeScene");
    int made = 0;
    Object* counted = w->CreateObject("counted");
    counted->size = {200, 200};
    counted->AddComponent<engine::Image>()->sprite = Counted("counted", 0x30c060, made);

    SDL_Surface* later = SDL_CreateRGBSurfaceWithFormat(0, 450, 800, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Surface* first = SDL_CreateRGBSurfaceWithFormat(0, 450, 800, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_TRUE(later && first);
    SDL_Renderer* laterOutput = SDL_CreateSoftwareRenderer(later);
    SDL_Renderer* firstOutput = SDL_CreateSoftwareRenderer(first);
    {
        platform::Renderer prepared(nullptr);
        EXPECT_FALSE(prepared.Attached());
        prepared.Prepare(*w);
        EXPECT_EQ(made, 1) << "the pixels are made before there is an output";
        prepared.Attach(laterOutput);
        EXPECT_TRUE(prepared.Attached());
        EXPECT_TRUE(prepared.DrawChanged(*w, true));
        SDL_RenderPresent(laterOutput);
        EXPECT_EQ(made, 1) << "what was prepared is drawn, not made again";
        EXPECT_GT(prepared.LastDrawCount(), 10u);

        platform::Renderer fromTheStart(firstOutput);
        fromTheStart.DrawScene(*w);
        SDL_RenderPresent(firstOutput);
        EXPECT_EQ(made, 2);
    }
    EXPECT_TRUE(PixelsOf(later) == PixelsOf(first)) << "the prepared picture differs from one drawn at once";
    SDL_DestroyRenderer(laterOutput);
    SDL_DestroyRenderer(firstOutput);
    SDL_FreeSurface(later);
    SDL_FreeSurface(first);
}
