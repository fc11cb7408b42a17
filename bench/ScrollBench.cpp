// The leaderboard's fifty rows scrolled a little at every frame, as a finger drags them, drawn
// as the window draws a changed picture: with SDL's software renderer, and with a GL renderer
// (Mesa's on the CPU here) in a window of the video driver SDL is given (x11 under Xvfb, or
// offscreen). At a phone's 1170 x 2532 pixels, the page's size in the browser benchmark, and
// at 450 x 800. Each reports the draws a picture took and the textures made while scrolling.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "art/ArtLibrary.h"
#include "engine/Button.h"
#include "engine/Engine.h"
#include "kit/ScrollList.h"
#include "leaderboard/ui/LeaderManager.h"
#include "platform/headless/HeadlessPlatform.h"
#include "platform/render/Renderer.h"
#include "scenes/Scenes.h"
#include "sdk/Social.h"

namespace {

// The home screen with its mode panel, and the board opened over it holding fifty players;
// every frame drawn by `draw`, as the window draws them, from the start on.
struct OpenBoard {
    std::unique_ptr<engine::Engine> game;
    ScrollList* list = nullptr;
    std::function<void()> draw;

    OpenBoard(int w, int h, std::function<void()> drawer) : draw(std::move(drawer)) {
        static const bool art = (art::LoadArt(), true);
        (void)art;
        auto social = std::make_unique<sdk::FakeSocial>();
        social->answer = [](const std::string&) { return sdk::GraphResult{std::string("no picture"), {}, {}}; };
        sdk::SetSocial(std::move(social));
        game = std::make_unique<engine::Engine>(std::make_unique<platform::HeadlessPlatform>(engine::ScreenSize{w, h}),
                                                engine::EngineOptions{.canvas = scenes::CANVAS});
        scenes::RegisterAll(*game);
        game->LoadScene("HomeScene");
        Frames(90);
        if (engine::Button* b = game->FindButton("btnModeHighScore")) {
            engine::Ref<engine::Button> ref(b);
            game->PressButton(*b);
            Frames(1);
            if (engine::Button* p = ref.Get()) game->ReleaseButton(*p, true);
        }
        Frames(60);
        std::vector<LeaderConfig> players;
        static const char* const COUNTRIES[] = {"SE", "FR", "BR", "JP"};
        for (int i = 1; i <= 50; ++i) {
            LeaderConfig p;
            p.FbId = "u" + std::to_string(i);
            p.UserName = "Player " + std::to_string(i);
            p.CountryCode = COUNTRIES[i % 4];
            p.Score = 10000 - i * 37;
            players.push_back(p);
        }
        for (LeaderManager* m : game->FindObjectsOfType<LeaderManager>())
            if (m->GetObject()->ActiveInHierarchy()) {
                m->ProcessData(1, players);
                if (engine::Object* view = m->parentLeader.Get() ? m->parentLeader.Get()->Parent() : nullptr)
                    list = view->GetComponent<ScrollList>();
            }
        Frames(30);
    }
    ~OpenBoard() { sdk::SetSocial(nullptr); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            game->RunFrame();
            draw();
        }
    }
    // The next frame's offset: down the list and back, 12 layout units a frame.
    void Step() {
        offset_ += direction_ * 12.0f;
        if (offset_ >= list->MaxOffset() || offset_ <= 0.0f) direction_ = -direction_;
        list->ScrollTo(offset_);
        game->RunFrame();
    }

private:
    float offset_ = 0.0f;
    float direction_ = 1.0f;
};

// Opens the board at w x h drawing every frame with `sdl`, then scrolls it.
void Scroll(benchmark::State& state, SDL_Renderer* sdl, int w, int h) {
    platform::Renderer renderer(sdl);
    bool first = true;
    OpenBoard board(w, h, [&] {
        if (renderer.DrawChanged(engine::Engine::Get(), first)) SDL_RenderPresent(sdl);
        first = false;
    });
    if (!board.list) {
        state.SkipWithError("the board did not open");
        return;
    }
    size_t draws = 0, pictures = 0;
    const size_t made = renderer.TexturesMade();
    for (auto _ : state) {
        board.Step();
        if (renderer.DrawChanged(*board.game, false)) {
            ++pictures;
            draws += renderer.LastDrawCount();
        }
        SDL_RenderPresent(sdl);
        // A GL renderer draws later: reading a pixel back waits until the picture is made.
        Uint32 pixel = 0;
        const SDL_Rect one{0, 0, 1, 1};
        SDL_RenderReadPixels(sdl, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
    }
    state.counters["draws"] = pictures ? static_cast<double>(draws) / static_cast<double>(pictures) : 0.0;
    state.counters["textures_made"] = static_cast<double>(renderer.TexturesMade() - made);
}

void BM_ScrollBoardSoftware(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(surface);
    Scroll(state, sdl, w, h);
    SDL_DestroyRenderer(sdl);
    SDL_FreeSurface(surface);
}
BENCHMARK(BM_ScrollBoardSoftware)->Args({450, 800})->Args({1170, 2532})->Unit(benchmark::kMillisecond);

void BM_ScrollBoardGl(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no video driver");
        return;
    }
    SDL_Window* window = SDL_CreateWindow("scroll bench", 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_Renderer* sdl = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    if (!sdl) {
        state.SkipWithError("no GL renderer");
    } else {
        Scroll(state, sdl, w, h);
        SDL_DestroyRenderer(sdl);
    }
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_ScrollBoardGl)->Args({450, 800})->Args({1170, 2532})->Unit(benchmark::kMillisecond);

}  // namespace
