// The game's worst frames: a well stacked to row 19, a brick falling at the
// hard-drop interval, and the shadow and full-row scans on a full well.
#include <benchmark/benchmark.h>

#include <memory>

#include "GameScreen.h"
#include "engine/Engine.h"
#include "game/GameManager.h"

namespace {

struct Game {
    std::unique_ptr<engine::Engine> engine;
    GameManager* gm = nullptr;

    Game() {
        engine = StartGameScreen();
        engine->RunFrame();
        gm = GameManager::Instance();
        for (auto& r : gm->bricks) engine->Destroy(r->GetObject());
        gm->bricks.clear();
        gm->shadowBrick->DestroyAllPart();
        engine->RunFrame();
    }

    // The well stacked to `top`, the game knowing it, and a brick spawned at column 5.
    void StackWithBrick(int top) {
        Stack(top);
        gm->topRow = top;
        gm->SpawnABrick(5);
    }

    // Rows 0..top with one gap per row (so nothing clears), in bricks of up to four cells.
    void Stack(int top) {
        for (int row = 0; row <= top; ++row) {
            int placed = 0;
            Brick* b = nullptr;
            for (int col = 0; col < GameManager::NUM_COL; ++col) {
                if (col == row % GameManager::NUM_COL) continue;
                if (placed % 4 == 0) {
                    engine::Object* o = gm->brickPrefab(gm->brickRegion.Get());
                    b = o->GetComponent<Brick>();
                    b->brickPos = {0, 0};
                    b->SpawnBrick(6, false);
                    b->movable = false;
                    gm->bricks.push_back(b);
                }
                BrickPart* p = b->parts[placed % 4].Get();
                p->pos = {static_cast<float>(col), static_cast<float>(row)};
                p->GetObject()->position = p->pos * Brick::BRICK_SIZE;
                b->UpdateCorner();
                ++placed;
            }
        }
    }
};

void BM_StackedWellFrame(benchmark::State& state) {
    Game g;
    g.StackWithBrick(17);
    for (auto _ : state) {
        // A brick in the air over a full stack: gravity, the held slide and the shadow.
        Brick* b = g.gm->currentBrick.Get();
        b->brickPos = {5, 21};
        b->leftPress = true;
        g.engine->RunFrame();
    }
}
BENCHMARK(BM_StackedWellFrame);

void BM_HardDropFrame(benchmark::State& state) {
    Game g;
    g.StackWithBrick(10);
    g.engine->RunFrame();
    Brick* b = g.gm->currentBrick.Get();
    b->MoveFlash();  // 0.0005 s: about 33 passes a frame
    for (auto _ : state) {
        b->brickPos = {5, 40};  // always falling, never landing
        g.engine->RunFrame();
    }
}
BENCHMARK(BM_HardDropFrame);

void BM_UpdateShadowFullWell(benchmark::State& state) {
    Game g;
    g.StackWithBrick(18);
    for (auto _ : state) g.gm->UpdateShadow();
}
BENCHMARK(BM_UpdateShadowFullWell);

void BM_GetClearRowsFullWell(benchmark::State& state) {
    Game g;
    g.Stack(19);
    for (auto _ : state) benchmark::DoNotOptimize(g.gm->GetClearRows());
}
BENCHMARK(BM_GetClearRowsFullWell);

}  // namespace
