#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Engine.h"
#include "engine/Prefs.h"
#include "platform/headless/HeadlessPlatform.h"
#include "game/GameManager.h"
#include "sdk/Analytics.h"
#include "tests/support/GameWorld.h"
#include "tests/support/World.h"

using CellList = std::vector<std::pair<int, int>>;

// A headless game screen in the shared test world, with a fixed seed. Tests
// arrange the well through GameManager's own operations and then run frames of
// simulated time.
class GameFixture : public ::testing::Test {
protected:
    static constexpr int FPS = 60;

    void SetUp() override { Boot(); }

    // `clockTick` > 0 lets the wall clock move at every reading (see RunningClockPlatform).
    void Boot(std::unique_ptr<engine::Prefs> prefs = nullptr, uint32_t seed = 7, double clockTick = 0.0) {
        world.reset();
        support::WorldOptions options = support::Seeded(seed);
        options.prefs = std::move(prefs);
        options.clockTick = clockTick;
        world = std::make_unique<support::World>(support::StartGame("GameScene", std::move(options)));
        engine = world->engine.get();
        headless = world->platform;
        Frames(1);  // Start: the first brick and the preview
        gm = GameManager::Instance();
    }

    // The store as the player left it: `rateReview` games started before this one, a best score.
    void BootWithStore(int rateReview, int best = 0) {
        auto prefs = engine::MakeMemoryPrefs();
        prefs->SetInt("rate_review", rateReview);
        if (best > 0) prefs->SetInt("bestscore", best);
        Boot(std::move(prefs));
    }

    void TearDown() override {
        world.reset();
        engine = nullptr;
        sdk::SetAnalytics(nullptr);
    }

    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine->RunFrame();
    }
    void Seconds(double s) { Frames(static_cast<int>(s * FPS + 0.5)); }

    void Press(engine::Key k) {
        engine->QueueEvent([this, k] { engine->GetInput().Press(k); });
    }
    void Release(engine::Key k) {
        engine->QueueEvent([this, k] { engine->GetInput().Release(k); });
    }

    // Empties the well: every brick goes, the shadow too; topRow back to 0.
    void ClearWell() {
        for (auto& ref : gm->bricks)
            if (Brick* b = ref.Get()) engine->Destroy(b->GetObject());
        gm->bricks.clear();
        gm->currentBrick.Reset();
        gm->shadowBrick->DestroyAllPart();
        gm->topRow = 0;
        Frames(1);
    }

    // A landed brick of `type` at `anchor`.
    Brick* AddLanded(int type, engine::Vec2 anchor) {
        engine::Object* o = gm->brickPrefab(gm->brickRegion.Get());
        Brick* b = o->GetComponent<Brick>();
        b->brickPos = anchor;
        b->SpawnBrick(type, false);
        b->UpdateAnchoredPos();
        b->movable = false;
        gm->bricks.push_back(b);
        return b;
    }

    // The current brick, made the way the game makes it, then put at `anchor`.
    // A brick still falling is taken out first, so only this one moves.
    Brick* Current(int type, engine::Vec2 anchor) {
        if (Brick* old = gm->currentBrick.Get(); old && old->movable) {
            std::erase_if(gm->bricks, [old](const engine::Ref<Brick>& r) { return r.Get() == old; });
            engine->Destroy(old->GetObject());
            gm->currentBrick.Reset();
        }
        if (Brick* s = gm->shadowBrick.Get()) s->DestroyAllPart();
        gm->SpawnABrick(type);
        Brick* b = gm->currentBrick.Get();
        b->brickPos = anchor;
        b->UpdateBrickPos();
        return b;
    }

    // Hard-drops the current brick and plays on until the game has dealt with
    // its landing: the next brick is in, or the game is over.
    void DropAndLand() {
        Brick* b = gm->currentBrick.Get();
        ASSERT_NE(b, nullptr);
        Frames(1);  // the brick's first frame sets its speed
        gm->OnMoveFlashPress();
        // A brick wholly in cleared rows is gone before the next one comes.
        const engine::Ref<Brick> dropped(b);
        auto dealtWith = [&] {
            const Brick* now = gm->currentBrick.Get();
            return (now && (!dropped || now != dropped.Get())) || gm->gameState() == GameManager::GAMESTATE::ENDGAME;
        };
        for (int i = 0; i < 10 * FPS && !dealtWith(); ++i) Frames(1);
        ASSERT_TRUE(dealtWith()) << "no next brick and no game over";
        if (const Brick* d = dropped.Get()) {
            EXPECT_FALSE(d->movable);
        }
    }

    // Four rows with a gap in column 9, closed by a bar: 80 points.
    void ClearFourRowsWithABar() {
        ClearWell();
        for (int r = 0; r < 4; ++r) FillRow(r, {9});
        Current(5, {9, 10});
        DropAndLand();
    }

    // A bar that lands on a stack reaching row 17 and so reaches above the well.
    void EndWithABar() {
        FillRow(17, {0});
        Current(5, {5, 19});
        DropAndLand();
    }

    static CellList CellsOf(const Brick& b) {
        CellList out;
        for (auto& p : b.parts)
            if (const BrickPart* c = p.Get())
                out.emplace_back(static_cast<int>(std::lround(b.brickPos.x + c->pos.x)),
                                 static_cast<int>(std::lround(b.brickPos.y + c->pos.y)));
        return out;
    }

    // Every landed cell of the well (the steered brick left out), sorted.
    CellList Landed() {
        CellList all;
        for (auto& ref : gm->bricks)
            if (Brick* b = ref.Get(); b && !(b == gm->currentBrick.Get() && b->movable))
                for (auto c : CellsOf(*b)) all.push_back(c);
        std::sort(all.begin(), all.end());
        return all;
    }

    // The landed cells of rows `top` down to 0, one string a row, '#' for a cell.
    std::vector<std::string> Picture(int top) {
        std::vector<std::string> rows(static_cast<size_t>(top + 1), std::string(GameManager::NUM_COL, '.'));
        for (auto [x, y] : Landed())
            if (y >= 0 && y <= top && x >= 0 && x < GameManager::NUM_COL) rows[static_cast<size_t>(top - y)][x] = '#';
        return rows;
    }

    // Names of the one-shot sounds started since the last call.
    std::vector<std::string> Effects() {
        std::vector<std::string> out;
        for (auto& p : engine->TakePlayedClips())
            if (!p.loop) out.push_back(p.name);
        return out;
    }
    static long Count(const std::vector<std::string>& v, const std::string& name) {
        return std::count(v.begin(), v.end(), name);
    }

    // A landed brick of `type` with anchor (0,0) holding exactly `cells` (one to
    // four), so that a test can lay any stack it needs.
    Brick* AddCells(int type, const CellList& cells) {
        Brick* b = AddLanded(type, {0, 0});
        for (size_t i = cells.size(); i < b->parts.size(); ++i) engine->Destroy(b->parts[i]->GetObject());
        b->parts.resize(std::min(b->parts.size(), cells.size()));
        for (size_t i = 0; i < b->parts.size(); ++i) {
            b->parts[i]->pos = {static_cast<float>(cells[i].first), static_cast<float>(cells[i].second)};
            b->parts[i]->GetObject()->position = b->parts[i]->pos * Brick::BRICK_SIZE;
        }
        b->UpdateCorner();
        return b;
    }

    // Every column of `row` but those listed, in bricks of up to four cells.
    void FillRow(int row, std::vector<int> gaps = {}) {
        CellList cells;
        for (int c = 0; c < GameManager::NUM_COL; ++c)
            if (std::find(gaps.begin(), gaps.end(), c) == gaps.end()) cells.emplace_back(c, row);
        for (size_t i = 0; i < cells.size(); i += 4)
            AddCells(6, CellList(cells.begin() + static_cast<long>(i),
                                 cells.begin() + static_cast<long>(std::min(cells.size(), i + 4))));
    }

    // Cells of one column from row `from` to row `to`.
    void FillColumn(int col, int from, int to) {
        for (int r = from; r <= to; r += 4) {
            CellList cells;
            for (int y = r; y <= std::min(to, r + 3); ++y) cells.emplace_back(col, y);
            AddCells(6, cells);
        }
    }

    std::unique_ptr<support::World> world;
    engine::Engine* engine = nullptr;
    platform::HeadlessPlatform* headless = nullptr;
    GameManager* gm = nullptr;
};
