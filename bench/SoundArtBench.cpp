/*
 * Times the synthesis of sound clips: all effects together as one iteration, then each effect and
 * each music piece as a run of its own, labelled with its name.
 */
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "art/SoundArt.h"

namespace {

// Everything the game synthesizes at start-up, effects first.
void BM_SoundArtAllEffects(benchmark::State& state) {
    for (auto _ : state) {
        for (std::string_view name : art::EffectNames()) {
            art::PcmClip clip = art::MakeEffect(name);
            // Passing the sample pointer on keeps the optimizer from dropping a clip that is never
            // read.
            benchmark::DoNotOptimize(clip.samples.data());
        }
    }
}
BENCHMARK(BM_SoundArtAllEffects)->Unit(benchmark::kMillisecond);

void BM_SoundArtEffect(benchmark::State& state) {
    const std::string_view name = art::EffectNames()[static_cast<size_t>(state.range(0))];
    state.SetLabel(std::string(name));
    for (auto _ : state) {
        art::PcmClip clip = art::MakeEffect(name);
        benchmark::DoNotOptimize(clip.samples.data());
    }
}
// DenseRange includes both ends, hence the minus one: 5 names would give runs 0 to 4. The names
// are counted during static initialization, before main.
BENCHMARK(BM_SoundArtEffect)
    ->DenseRange(0, static_cast<int>(art::EffectNames().size()) - 1)
    ->Unit(benchmark::kMicrosecond);

void BM_SoundArtMusic(benchmark::State& state) {
    // The range registered below keeps this index inside the list.
    const std::string_view name = art::MusicNames()[static_cast<size_t>(state.range(0))];
    state.SetLabel(std::string(name));
    for (auto _ : state) {
        art::PcmClip clip = art::MakeMusic(name);
        benchmark::DoNotOptimize(clip.samples.data());
    }
}
BENCHMARK(BM_SoundArtMusic)
    ->DenseRange(0, static_cast<int>(art::MusicNames().size()) - 1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
