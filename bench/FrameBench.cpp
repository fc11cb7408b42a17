// The engine's frame: a headless scene of N objects, each with a behaviour
// that moves it every frame, stepped for many frames.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/Engine.h"
#include "engine/Image.h"
#include "platform/headless/HeadlessPlatform.h"
#include "scenes/Scenes.h"

namespace {

class Drifter final : public engine::Behaviour {
protected:
    void Update() override {
        engine::Object* o = GetObject();
        o->position.x += 1.0f;
        if (o->position.x > 700.0f) o->position.x = 0.0f;
    }
};

void BM_Frame(benchmark::State& state) {
    engine::Engine e(std::make_unique<platform::HeadlessPlatform>(), engine::EngineOptions{.canvas = scenes::CANVAS});
    e.RegisterScene("bench", [n = state.range(0)](engine::Engine& en) {
        engine::Object* root = en.CreateObject("root");
        for (int64_t i = 0; i < n; ++i) {
            engine::Object* o = en.CreateObject("o", root);
            o->size = {40, 40};
            o->AddComponent<engine::Image>();
            o->AddComponent<Drifter>();
        }
    });
    e.LoadScene("bench");
    for (auto _ : state) e.RunFrame();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Frame)->Arg(100)->Arg(1000)->Arg(5000);

}  // namespace
