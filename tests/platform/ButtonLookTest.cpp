// Buttons answer the pointer: lighter under the mouse, darker while held,
// faded while they cannot be pressed; and the look reaches the picture.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <memory>

#include "engine/Button.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "platform/render/Screenshot.h"
#include "platform/headless/HeadlessPlatform.h"
#include "game/GameManager.h"
#include "tests/support/GameWorld.h"
#include "tests/support/TempDir.h"
#include "tests/support/World.h"

namespace {

using engine::Color;

TEST(ButtonLook, EachStateHasItsLook) {
    support::World w;
    engine::Object* o = w->CreateObject("b");
    auto* b = o->AddComponent<engine::Button>();
    const Color base{0.5f, 0.4f, 0.2f, 1.0f};
    auto brighter = [&](Color c) { return c.r > base.r && c.g > base.g && c.b > base.b && c.a == 1.0f; };
    auto darker = [&](Color c) { return c.r < base.r && c.g < base.g && c.b < base.b && c.a == 1.0f; };

    EXPECT_EQ(b->Look(base, true), base);
    b->SetHovered(true);
    EXPECT_TRUE(brighter(b->Look(base, true)));
    EXPECT_EQ(b->Look(base, false), base);  // the icon on the card keeps its colour
    b->PointerDown();
    EXPECT_TRUE(darker(b->Look(base, true)));  // held wins over hovered
    b->PointerUp(true);
    b->SetInteractable(false);
    // Disabled: faded throughout, and neither hover nor press shows.
    EXPECT_EQ(b->Look(base, true), base.WithAlpha(0.4f));
    EXPECT_EQ(b->Look(base, false), base.WithAlpha(0.4f));
}

class ButtonLookGame : public ::testing::Test {
protected:
    void SetUp() override {
        engine = support::StartGame("GameScene", support::Seeded(7)).engine;
        engine->RunFrame();
    }
    void TearDown() override { engine.reset(); }

    engine::Button* ButtonNamed(const char* name) { return engine->FindActive(name)->GetComponent<engine::Button>(); }
    // Screen pixels of the middle of the button's card, just inside its lower-left corner
    // (clear of the icon drawn in the middle).
    engine::Vec2 OnCard(const char* name) {
        const engine::Object* o = engine->FindActive(name);
        const engine::Vec2 centre = o->WorldPosition();
        return engine->CanvasToScreen().Apply({centre.x - o->size.x * 0.38f, centre.y - o->size.y * 0.38f});
    }
    // The picture's colour at a screen pixel.
    SDL_Color PixelAt(engine::Vec2 p) {
        const std::string file = dir.File("shot.png");
        EXPECT_TRUE(platform::RenderToPng(*engine, 450, 800, file));
        SDL_Surface* loaded = IMG_Load(file.c_str());
        EXPECT_NE(loaded, nullptr);
        SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(loaded);
        const auto* px =
            static_cast<const uint8_t*>(s->pixels) + static_cast<int>(p.y) * s->pitch + static_cast<int>(p.x) * 4;
        const SDL_Color c{px[0], px[1], px[2], px[3]};
        SDL_FreeSurface(s);
        return c;
    }

    support::TempDir dir;
    std::unique_ptr<engine::Engine> engine;
};

TEST_F(ButtonLookGame, TheMouseHoversTheButtonUnderItAndTheCardShowsIt) {
    engine::Button* drop = ButtonNamed("btnDrop");
    const engine::Vec2 at = OnCard("btnDrop");
    const SDL_Color idle = PixelAt(at);

    engine->PointerMove(at.x, at.y);
    EXPECT_EQ(engine->HoveredButton(), drop);
    EXPECT_TRUE(drop->Hovered());
    const SDL_Color hovered = PixelAt(at);
    EXPECT_GT(hovered.r + hovered.g + hovered.b, idle.r + idle.g + idle.b + 20);

    engine->PointerDown(at.x, at.y);
    const SDL_Color held = PixelAt(at);
    EXPECT_LT(held.r + held.g + held.b, idle.r + idle.g + idle.b - 20);
    engine->PointerUp(at.x, at.y);

    // Onto another button, then off every button, then out of the window.
    const engine::Vec2 left = OnCard("btnLeft");
    engine->PointerMove(left.x, left.y);
    EXPECT_FALSE(drop->Hovered());
    EXPECT_EQ(engine->HoveredButton(), ButtonNamed("btnLeft"));
    engine->PointerMove(5, 5);
    EXPECT_EQ(engine->HoveredButton(), nullptr);
    engine->PointerMove(at.x, at.y);
    engine->PointerLeave();
    EXPECT_EQ(engine->HoveredButton(), nullptr);
    EXPECT_FALSE(drop->Hovered());
    const SDL_Color after = PixelAt(at);
    EXPECT_EQ(std::make_tuple(after.r, after.g, after.b), std::make_tuple(idle.r, idle.g, idle.b));
}

TEST_F(ButtonLookGame, APanelOverAButtonTakesTheHover) {
    const engine::Vec2 at = OnCard("btnDrop");
    engine->PointerMove(at.x, at.y);
    GameManager::Instance()->OnPauseClick();
    for (int i = 0; i < 20; ++i) engine->RunFrame();
    engine->PointerMove(at.x, at.y);  // the mouse rests; the desktop asks again each frame
    EXPECT_FALSE(ButtonNamed("btnDrop")->Hovered());
    EXPECT_NE(engine->HoveredButton(), ButtonNamed("btnDrop"));
}

TEST_F(ButtonLookGame, ADisabledButtonIsFadedCaptionAndAll) {
    GameManager::Instance()->ShowRate();
    engine->RunFrame();
    engine::Object* send = engine->FindActive("btnSend");
    ASSERT_NE(send, nullptr);
    ASSERT_FALSE(send->GetComponent<engine::Button>()->Interactable());
    const Color card = send->GetComponent<engine::Image>()->color;
    EXPECT_FLOAT_EQ(engine::Button::LookFor(*send, card).a, card.a * 0.4f);
    engine::Object* caption = send->FindChild("caption");
    ASSERT_NE(caption, nullptr);
    EXPECT_FLOAT_EQ(engine::Button::LookFor(*caption, Color{}).a, 0.4f);
    // The stored colours are the scene's own: the look is drawn, not written.
    EXPECT_FLOAT_EQ(card.a, 1.0f);
}

}  // namespace
