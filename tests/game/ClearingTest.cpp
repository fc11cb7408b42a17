#include <gtest/gtest.h>

#include <algorithm>

#include "tests/game/GameFixture.h"

using engine::Key;
using CellList = std::vector<std::pair<int, int>>;

class Clearing : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        ClearWell();
        Effects();
    }
    // Every cell of the well, sorted.
    CellList Well() {
        CellList all;
        for (auto& ref : gm->bricks)
            if (Brick* b = ref.Get())
                for (auto c : CellsOf(*b)) all.push_back(c);
        std::sort(all.begin(), all.end());
        return all;
    }
    bool Has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }
};

TEST_F(Clearing, FullRowsAreFoundInScanOrder) {
    FillRow(5);
    FillRow(2);
    FillRow(3, {4});
    EXPECT_EQ(gm->GetClearRows(), (std::vector<int>{5, 2}));
    AddCells(6, {{4, 21}, {5, 21}});
    EXPECT_EQ(gm->GetClearRows(), (std::vector<int>{5, 2})) << "row 21 never counts";
}

TEST_F(Clearing, CellsAboveAGapDropOnlyByTheRowsClearedBelowThem) {
    FillRow(3);
    AddCells(0, {{2, 6}, {7, 4}, {8, 22}});
    gm->CheckAndClear();
    Frames(1);
    EXPECT_EQ(Well(), (CellList{{2, 6}, {7, 4}, {8, 22}})) << "row 3 is gone at once, the rest waits";
    Seconds(0.45);
    EXPECT_EQ(Well(), (CellList{{2, 5}, {7, 3}, {8, 21}}));
    EXPECT_EQ(gm->totalScore, 10);
    EXPECT_EQ(gm->scoreText->text, "10");
}

TEST_F(Clearing, EmptiedBricksGoAndAPartlyClearedOneKeepsItsAnchor) {
    FillRow(0, {0, 1});                    // two bricks wholly in row 0
    Brick* square = AddLanded(6, {0, 0});  // (0,0),(1,0) in row 0, (0,1),(1,1) above
    ASSERT_EQ(gm->bricks.size(), 3u);
    gm->CheckAndClear();
    Frames(1);
    ASSERT_EQ(gm->bricks.size(), 1u);
    EXPECT_EQ(gm->bricks[0].Get(), square);
    EXPECT_EQ(square->parts.size(), 2u);
    Seconds(0.45);
    EXPECT_EQ(square->brickPos, (engine::Vec2{0, 0}));
    EXPECT_EQ(Well(), (CellList{{0, 0}, {1, 0}}));
    EXPECT_EQ(square->botLeft, (engine::Vec2{0, 0}));
    EXPECT_EQ(square->topRight, (engine::Vec2{1, 0}));
}

TEST_F(Clearing, FourRowsWithABarScoreEightyAndFantastic) {
    for (int r = 0; r < 4; ++r) FillRow(r, {9});
    Brick* bar = Current(5, {9, 10});
    Frames(1);
    Press(Key::Space);
    Frames(1);
    Release(Key::Space);
    Seconds(2.0);
    EXPECT_EQ(gm->totalScore, 80);
    EXPECT_EQ(gm->goal, 8);
    EXPECT_TRUE(Has(Effects(), "Fantastic"));
    EXPECT_TRUE(Well().size() <= 4) << "only the next brick is left";
    EXPECT_EQ(gm->topRow, 3) << "the bar's top reached row 3";
    EXPECT_NE(gm->currentBrick.Get(), bar);
}

TEST_F(Clearing, ScoreGoalAndLevelSequence) {
    struct Step {
        int points, score, goal, level, levelGoal;
    };
    // Ten single rows finish level 1; a clear never gains more than one level.
    const Step steps[] = {
        {1, 10, 1, 1, 10}, {1, 20, 2, 1, 10}, {5, 70, 7, 1, 10}, {1, 80, 8, 1, 10},
        {5, 130, 3, 2, 12}, {8, 210, 11, 2, 12}, {8, 290, 7, 3, 14},
    };
    for (const Step& s : steps) {
        gm->AddScoreClassic(s.points);
        EXPECT_EQ(gm->totalScore, s.score);
        EXPECT_EQ(gm->goal, s.goal);
        EXPECT_EQ(gm->currDiff, s.level);
        EXPECT_EQ(gm->levelGoal, s.levelGoal);
    }
    EXPECT_EQ(gm->speedText->text, "3");
    for (int i = 0; i < 400; ++i) gm->AddScoreClassic(8);
    EXPECT_EQ(gm->scoreText->text, "32,290");
}

TEST_F(Clearing, PraiseSoundsMatchTheRowCount) {
    const std::vector<std::vector<std::string>> allowed = {
        {"Nice", "s_clean"}, {"Good", "Nice"}, {"Super", "Great"}, {"Fantastic"}, {"Fantastic"}};
    for (int count = 1; count <= 5; ++count)
        for (int i = 0; i < 20; ++i) {
            gm->PlaySoundWhenClear(count);
            for (const auto& e : Effects())
                EXPECT_TRUE(std::find(allowed[count - 1].begin(), allowed[count - 1].end(), e) !=
                            allowed[count - 1].end())
                    << count << " rows played " << e;
        }
}

TEST_F(Clearing, GameEndsWhenALandedBrickReachesRowTwentyButNotNineteen) {
    struct Case {
        int supportRow;
        GameManager::GAMESTATE state;
    };
    for (const Case c : {Case{17, GameManager::GAMESTATE::PLAYING}, Case{18, GameManager::GAMESTATE::ENDGAME}}) {
        ClearWell();
        gm->gameState = GameManager::GAMESTATE::PLAYING;
        AddCells(6, {{0, c.supportRow}, {1, c.supportRow}});
        Brick* square = Current(6, {0, static_cast<float>(c.supportRow + 1)});
        Seconds(0.6);
        EXPECT_FALSE(square->movable);
        EXPECT_EQ(gm->gameState, c.state) << "square on row " << c.supportRow;
        EXPECT_EQ(gm->topRow, c.supportRow + 2);
    }
    EXPECT_TRUE(Has(Effects(), "game_over"));
}

TEST_F(Clearing, TopRowIsNeverLoweredAndRaisesTheSpawnRow) {
    gm->topRow = 15;
    FillRow(0);
    gm->CheckAndClear();
    Seconds(1.0);
    EXPECT_EQ(gm->topRow, 15);
    gm->topRow = 18;
    gm->SpawnABrick(3);
    EXPECT_EQ(gm->currentBrick->brickPos, (engine::Vec2{5, 20}));
    gm->topRow = 3;
    gm->SpawnABrick(3);
    EXPECT_EQ(gm->currentBrick->brickPos, (engine::Vec2{5, 19}));
}
