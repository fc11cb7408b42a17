#include <benchmark/benchmark.h>

#include "art/CardArt.h"
#include "art/SpriteArt.h"

namespace {

// The whole set, as the game builds it when the window opens or changes size.
void BM_AllSprites(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (std::string_view name : art::SpriteNames()) benchmark::DoNotOptimize(art::MakeSprite(name, size));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(art::SpriteNames().size()));
}
BENCHMARK(BM_AllSprites)->Arg(16)->Arg(40)->Arg(64)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_OneSprite(benchmark::State& state, std::string_view name) {
    for (auto _ : state) benchmark::DoNotOptimize(art::MakeSprite(name, 64));
}
BENCHMARK_CAPTURE(BM_OneSprite, cell, std::string_view("cell3"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OneSprite, star_outline, std::string_view("icon_star_outline"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OneSprite, rotate, std::string_view("icon_rotate"))->Unit(benchmark::kMicrosecond);

// Full-screen background at a tall phone window.
void BM_Background(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(art::MakeSprite("bg_gradient", 1280));
}
BENCHMARK(BM_Background)->Unit(benchmark::kMillisecond);

// A panel card at the size the pause and game-over panels take on a 720x1280 window.
void BM_Panel(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(art::MakePanel(600, 700, 36, art::Rgba(250, 248, 252), art::Rgba(190, 196, 214)));
}
BENCHMARK(BM_Panel)->Unit(benchmark::kMillisecond);

}  // namespace
