#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "art/ArtLibrary.h"
#include "engine/Engine.h"
#include "engine/headless/HeadlessPlatform.h"
#include "game/GameManager.h"
#include "scenes/Scenes.h"

// A headless game screen with a fixed seed. Tests arrange the well through
// GameManager's own operations and then run frames of simulated time.
class GameFixture : public ::testing::Test {
protected:
    static constexpr int FPS = 60;

    void SetUp() override { Boot(); }

    void Boot(std::unique_ptr<engine::Prefs> prefs = nullptr, uint32_t seed = 7) {
        static bool artLoaded = false;
        if (!artLoaded) {
            art::LoadArt();
            artLoaded = true;
        }
        engine.reset();
        engine::EngineOptions options;
        options.seed = seed;
        options.prefs = std::move(prefs);
        auto platform = std::make_unique<engine::HeadlessPlatform>();
        headless = platform.get();
        engine = std::make_unique<engine::Engine>(std::move(platform), std::move(options));
        scenes::RegisterAll(*engine);
        engine->LoadScene("GameScene");
        Frames(1);  // Start: the first brick and the preview
        gm = GameManager::Instance();
    }

    void TearDown() override { engine.reset(); }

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
    Brick* Current(int type, engine::Vec2 anchor) {
        if (Brick* s = gm->shadowBrick.Get()) s->DestroyAllPart();
        gm->SpawnABrick(type);
        Brick* b = gm->currentBrick.Get();
        b->brickPos = anchor;
        b->UpdateBrickPos();
        return b;
    }

    static std::vector<std::pair<int, int>> CellsOf(const Brick& b) {
        std::vector<std::pair<int, int>> out;
        for (auto& p : b.parts)
            if (const BrickPart* c = p.Get())
                out.emplace_back(static_cast<int>(std::lround(b.brickPos.x + c->pos.x)),
                                 static_cast<int>(std::lround(b.brickPos.y + c->pos.y)));
        return out;
    }

    // Names of the one-shot sounds started since the last call.
    std::vector<std::string> Effects() {
        std::vector<std::string> out;
        for (auto& p : engine->TakePlayedClips())
            if (!p.loop) out.push_back(p.name);
        return out;
    }

    // A landed brick of `type` with anchor (0,0) holding exactly `cells` (one to
    // four), so that a test can lay any stack it needs.
    Brick* AddCells(int type, const std::vector<std::pair<int, int>>& cells) {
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
        std::vector<std::pair<int, int>> cells;
        for (int c = 0; c < GameManager::NUM_COL; ++c)
            if (std::find(gaps.begin(), gaps.end(), c) == gaps.end()) cells.emplace_back(c, row);
        for (size_t i = 0; i < cells.size(); i += 4)
            AddCells(6, std::vector<std::pair<int, int>>(cells.begin() + i, cells.begin() + std::min(cells.size(), i + 4)));
    }

    std::unique_ptr<engine::Engine> engine;
    engine::HeadlessPlatform* headless = nullptr;
    GameManager* gm = nullptr;
};
