// Drawing the game screen with SDL's software renderer, as a window without a
// graphics card would.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <memory>

#include "GameScreen.h"
#include "engine/Engine.h"
#include "platform/render/Renderer.h"

namespace {

// The game screen 30 frames on, and SDL's software renderer on a 450 x 800 surface.
struct SoftwareScreen {
    std::unique_ptr<engine::Engine> game;
    SDL_Surface* surface = nullptr;
    SDL_Renderer* sdl = nullptr;

    SoftwareScreen() : game(StartGameScreen()) {
        for (int i = 0; i < 30; ++i) game->RunFrame();
        surface = SDL_CreateRGBSurfaceWithFormat(0, 450, 800, 32, SDL_PIXELFORMAT_ARGB8888);
        sdl = SDL_CreateSoftwareRenderer(surface);
    }
    ~SoftwareScreen() {
        SDL_DestroyRenderer(sdl);
        SDL_FreeSurface(surface);
    }
    SoftwareScreen(const SoftwareScreen&) = delete;
    SoftwareScreen& operator=(const SoftwareScreen&) = delete;
};

void BM_RenderGameScene(benchmark::State& state) {
    SoftwareScreen screen;
    platform::Renderer renderer(screen.sdl);
    for (auto _ : state) renderer.DrawScene(*screen.game);
}
BENCHMARK(BM_RenderGameScene)->Unit(benchmark::kMillisecond);

// A frame of the window in which nothing on the game screen changed: the
// scene is walked and compared, nothing is drawn.
void BM_RenderUnchangedGameScene(benchmark::State& state) {
    SoftwareScreen screen;
    platform::Renderer renderer(screen.sdl);
    renderer.DrawChanged(*screen.game, true);
    for (auto _ : state) benchmark::DoNotOptimize(renderer.DrawChanged(*screen.game, false));
}
BENCHMARK(BM_RenderUnchangedGameScene)->Unit(benchmark::kMicrosecond);

}  // namespace
