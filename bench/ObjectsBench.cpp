// Destroying and deactivating many objects, each with a routine and a tween:
// the cost should grow with the number of objects, not with its square.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/Engine.h"
#include "engine/Routine.h"
#include "platform/headless/HeadlessPlatform.h"
#include "scenes/Scenes.h"

namespace {

engine::Routine Idle() {
    for (;;) co_await engine::NextFrame{};
}

class Busy final : public engine::Behaviour {
protected:
    void Start() override { StartRoutine(Idle()); }
};

// n siblings under one root, each busy and tweened.
engine::Object* Populate(engine::Engine& e, int64_t n) {
    engine::Object* root = e.CreateObject("root");
    for (int64_t i = 0; i < n; ++i) {
        engine::Object* o = e.CreateObject("o", root);
        o->AddComponent<Busy>();
        engine::TweenSpec tween;
        tween.to = {2.0f, 2.0f};
        tween.duration = 100.0f;
        e.StartTween(o, tween);
    }
    e.RunFrame();  // Start: the routines begin
    return root;
}

// Times `change` on state.range(0) busy siblings and the frame after it. The siblings are
// made afresh for every iteration and taken away after it, neither of them timed.
template <class Change>
void TimeOnSiblings(benchmark::State& state, Change change) {
    engine::Engine e(std::make_unique<platform::HeadlessPlatform>(), engine::EngineOptions{.canvas = scenes::CANVAS});
    for (auto _ : state) {
        state.PauseTiming();
        engine::Object* root = Populate(e, state.range(0));
        state.ResumeTiming();
        change(e, root);
        e.RunFrame();
        state.PauseTiming();
        e.Destroy(root);
        e.RunFrame();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}

void BM_DestroySiblings(benchmark::State& state) {
    TimeOnSiblings(state, [](engine::Engine& e, engine::Object* root) {
        // Each sibling on its own, as a board clearing its cells does.
        for (auto& child : root->Children()) e.Destroy(child.get());
    });
}
BENCHMARK(BM_DestroySiblings)->RangeMultiplier(10)->Range(100, 10000)->Complexity()->Unit(benchmark::kMillisecond);

void BM_DeactivateSubtree(benchmark::State& state) {
    TimeOnSiblings(state, [](engine::Engine&, engine::Object* root) { root->SetActive(false); });
}
BENCHMARK(BM_DeactivateSubtree)->RangeMultiplier(10)->Range(100, 10000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace
