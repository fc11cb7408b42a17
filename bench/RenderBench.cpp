// Drawing the game screen with SDL's software renderer, as a window without a
// graphics card would.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <memory>

#include "art/ArtLibrary.h"
#include "engine/Engine.h"
#include "platform/render/Renderer.h"
#include "platform/headless/HeadlessPlatform.h"
#include "layouts/Scenes.h"

namespace {

void BM_RenderGameScene(benchmark::State& state) {
    static bool art = (art::LoadArt(), true);
    (void)art;
    engine::Engine e(std::make_unique<engine::HeadlessPlatform>(), engine::EngineOptions{.canvas = scenes::CANVAS});
    scenes::RegisterAll(e);
    e.LoadScene("GameScene");
    for (int i = 0; i < 30; ++i) e.RunFrame();
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 450, 800, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* sr = SDL_CreateSoftwareRenderer(surface);
    {
        engine::Renderer renderer(sr);
        for (auto _ : state) renderer.DrawScene(e);
    }
    SDL_DestroyRenderer(sr);
    SDL_FreeSurface(surface);
}
BENCHMARK(BM_RenderGameScene)->Unit(benchmark::kMillisecond);

// A frame of the window in which nothing on the game screen changed: the
// scene is walked and compared, nothing is drawn.
void BM_RenderUnchangedGameScene(benchmark::State& state) {
    static bool art = (art::LoadArt(), true);
    (void)art;
    engine::Engine e(std::make_unique<engine::HeadlessPlatform>(), engine::EngineOptions{.canvas = scenes::CANVAS});
    scenes::RegisterAll(e);
    e.LoadScene("GameScene");
    for (int i = 0; i < 30; ++i) e.RunFrame();
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 450, 800, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* sr = SDL_CreateSoftwareRenderer(surface);
    {
        engine::Renderer renderer(sr);
        renderer.DrawChanged(e, true);
        for (auto _ : state) benchmark::DoNotOptimize(renderer.DrawChanged(e, false));
    }
    SDL_DestroyRenderer(sr);
    SDL_FreeSurface(surface);
}
BENCHMARK(BM_RenderUnchangedGameScene)->Unit(benchmark::kMicrosecond);

}  // namespace
