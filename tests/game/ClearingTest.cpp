/*
 * Checks what happens once rows are full: which rows go, how the cells above drop, and what score,
 * goal, level, sounds and highest row result. Some tests drop a brick and let its landing start
 * the clear; others lay full rows and call CheckAndClear themselves. Either way the full rows
 * vanish first and the cells above come down a moment later, so tests run frames before they read
 * the final well. Score, goal and level carry over within a test unless it resets them or boots
 * again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "tests/game/GameFixture.h"

class Clearing : public GameFixture {
protected:
    // ClearWell empties the well and sets topRow to 0 but leaves score, goal and level alone.
    // Cases that need those at zero have to see to it themselves.
    void SetUp() override {
        GameFixture::SetUp();
        ClearWell();
        Effects();
    }
    // The praise sounds among these effects.
    static std::vector<std::string> Praise(const std::vector<std::string>& effects) {
        // A hard drop and a landing make sounds of their own, which are left out here so that a
        // test can ask for exactly one praise sound.
        static const std::set<std::string> names{"Nice", "s_clean", "Good", "Super", "Great", "Fantastic"};
        std::vector<std::string> out;
        for (const auto& e : effects)
            if (names.count(e)) out.push_back(e);
        return out;
    }
};

// The rows come back in the order their cells were laid, 5 before 2, and not sorted, so code using
// the list must not rely on ascending rows. Row 3 lacks column 4 and is left out.
TEST_F(Clearing, FullRowsAreFoundInScanOrderFromRowZeroToRowTwenty) {
    FillRow(5);
    FillRow(2);
    FillRow(3, {4});
    FillRow(21);
    EXPECT_EQ(gm->GetClearRows(), (std::vector<int>{5, 2})) << "row 21 is full but never counts";
    FillRow(20);
    FillRow(0);
    EXPECT_EQ(gm->GetClearRows(), (std::vector<int>{5, 2, 20, 0}));
}

// Rows 0 to 3 are laid with a gap in column 9 (and, when they are not to be
// full, one in column 0); a cell hangs at (0,6); a bar dropped into column 9
// completes the rows. The pictures show rows 6 down to 0 after the clear.
TEST_F(Clearing, ClearsOfOneToFourRowsDropTheCellsAboveAndScore) {
    const std::string E = "..........", P = ".#########", M = "#.........";
    struct Case {
        std::vector<int> full;
        int goalBefore;
        std::vector<std::string> after;
        int score, goal, level, levelGoal;
        float nextInterval;  // of the brick that comes after the clear
        std::set<std::string> praise;
    };
    // With rows 0 and 2 full, the old rows 1 and 3 end up as rows 0 and 1, and the hanging cell
    // drops by two, from 6 to 4. Three points on a goal of 8 make 11; the level takes 10 and 1
    // carries over.
    const Case cases[] = {
        {{0}, 0, {E, M, E, E, P, P, P}, 10, 1, 1, 10, 0.9f, {"Nice", "s_clean"}},
        {{0, 2}, 0, {E, E, M, E, E, P, P}, 30, 3, 1, 10, 0.9f, {"Good", "Nice"}},
        {{1, 2, 3}, 0, {E, E, E, M, E, E, P}, 50, 5, 1, 10, 0.9f, {"Super", "Great"}},
        {{0, 1, 2, 3}, 0, {E, E, E, E, M, E, E}, 80, 8, 1, 10, 0.9f, {"Fantastic"}},
        // Reaching the goal exactly gains the level; the rest carries over.
        {{0}, 9, {E, M, E, E, P, P, P}, 10, 0, 2, 12, 0.805f, {"Nice", "s_clean"}},
        {{0, 2}, 8, {E, E, M, E, E, P, P}, 30, 1, 2, 12, 0.805f, {"Good", "Nice"}},
        {{0, 1, 2, 3}, 5, {E, E, E, E, M, E, E}, 80, 3, 2, 12, 0.805f, {"Fantastic"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.full.size() << " rows, goal " << c.goalBefore);
        // A new game for each case, since score, level and topRow would otherwise carry over.
        Boot();
        ClearWell();
        gm->goal = c.goalBefore;
        for (int r = 0; r < 4; ++r)
            FillRow(r, std::find(c.full.begin(), c.full.end(), r) != c.full.end() ? std::vector<int>{9}
                                                                                  : std::vector<int>{0, 9});
        AddCells(6, {{0, 6}});
        Brick* bar = Current(5, {9, 10});
        Effects();
        DropAndLand();
        // Only the pointers are compared: the bar is destroyed when all four of its rows are
        // cleared.
        EXPECT_NE(gm->currentBrick.Get(), bar) << "the next brick came";
        EXPECT_EQ(Picture(6), c.after);
        EXPECT_EQ(gm->totalScore, c.score);
        EXPECT_EQ(gm->scoreText->text, std::to_string(c.score));
        EXPECT_EQ(gm->goal, c.goal);
        EXPECT_EQ(gm->currDiff, c.level);
        EXPECT_EQ(gm->speedText->text, std::to_string(c.level));
        EXPECT_EQ(gm->levelGoal, c.levelGoal);
        // The cell hung at row 6 does not count, because it was laid by the test and never landed.
        // Clearing the rows does not bring the value down either.
        EXPECT_EQ(gm->topRow, 3) << "the bar's top reached row 3";
        const auto praise = Praise(Effects());
        ASSERT_EQ(praise.size(), 1u);
        EXPECT_TRUE(c.praise.count(praise[0])) << praise[0];
        Frames(1);  // the new brick's first frame
        EXPECT_FLOAT_EQ(gm->currentBrick->speed, c.nextInterval);
    }
}

// Each clear is worth one point, so the tenth meets the goal of 10 exactly: the goal returns to 0,
// level 2 begins and its goal is 12. The game is not booted again between checks, so the totals
// build up.
TEST_F(Clearing, TenSingleRowClearsFinishTheFirstLevel) {
    struct After {
        int clears, score, goal, level, levelGoal;
    };
    const After checks[] = {{1, 10, 1, 1, 10}, {9, 90, 9, 1, 10}, {10, 100, 0, 2, 12}, {11, 110, 1, 2, 12}};
    int clears = 0;
    for (const After& a : checks) {
        while (clears < a.clears) {
            // The square leaves its upper two cells behind after each clear; they must go before
            // the next round.
            ClearWell();
            FillRow(0, {4, 5});
            Current(6, {4, 5});
            DropAndLand();
            ++clears;
        }
        EXPECT_EQ(gm->totalScore, a.score) << a.clears << " clears";
        EXPECT_EQ(gm->goal, a.goal) << a.clears << " clears";
        EXPECT_EQ(gm->currDiff, a.level) << a.clears << " clears";
        EXPECT_EQ(gm->levelGoal, a.levelGoal) << a.clears << " clears";
    }
}

// The bar's top at row 21 would end the game by height, but it completes row 20, and play
// continues when a landing clears a row.
TEST_F(Clearing, ARowCompletedAboveTheWellIsClearedAndTheGameGoesOn) {
    FillColumn(9, 0, 17);
    FillRow(20, {9});
    Current(5, {9, 19});  // column 9, rows 18 to 21
    DropAndLand();
    EXPECT_EQ(gm->gameState(), GameManager::GAMESTATE::PLAYING);
    EXPECT_EQ(gm->totalScore, 10);
    const auto top = Picture(21);
    EXPECT_EQ(std::vector<std::string>(top.begin(), top.begin() + 4),
              (std::vector<std::string>{"..........", ".........#", ".........#", ".........#"}))
        << "row 20 is gone and the bar's top cell came down into it";
    EXPECT_EQ(gm->topRow, 21);
    // The next brick starts two rows above topRow, here 21 + 2 = 23.
    EXPECT_EQ(gm->currentBrick->brickPos, (engine::Vec2{5, 23}));
}

TEST_F(Clearing, CellsAboveAGapDropOnlyByTheRowsClearedBelowThem) {
    FillRow(3);
    // One brick holds all three scattered cells, which shows that each cell drops by its own count
    // of cleared rows below it, even from above row 20.
    AddCells(0, {{2, 6}, {7, 4}, {8, 22}});
    gm->CheckAndClear();
    Frames(1);
    EXPECT_EQ(Landed(), (CellList{{2, 6}, {7, 4}, {8, 22}})) << "row 3 is gone at once, the rest waits";
    Seconds(0.45);
    EXPECT_EQ(Landed(), (CellList{{2, 5}, {7, 3}, {8, 21}}));
    EXPECT_EQ(gm->totalScore, 10);
    EXPECT_EQ(gm->scoreText->text, "10");
}

// The square loses its lower two cells and the upper two drop a row. The anchor stays at (0,0), so
// the drop is made in the parts' offsets, and the corners shrink to the one row left.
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
    EXPECT_EQ(Landed(), (CellList{{0, 0}, {1, 0}}));
    EXPECT_EQ(square->botLeft, (engine::Vec2{0, 0}));
    EXPECT_EQ(square->topRight, (engine::Vec2{1, 0}));
}

TEST_F(Clearing, RowsClearedAtOnceScoreOneThreeFiveEightPointsShownTimesTen) {
    struct Case {
        int rows, points, shown;
    };
    const Case cases[] = {{1, 1, 10}, {2, 3, 30}, {3, 5, 50}, {4, 8, 80}, {5, 8, 80}};
    for (const Case& c : cases) EXPECT_EQ(rules::PointsForRows(c.rows), c.points) << c.rows << " rows";
    // Through a real clear: the rows filled, checked and gone.
    for (const Case& c : cases) {
        // The points function also answers for five rows, with the same 8 as for four, but only
        // counts up to the limit are played through a real clear.
        if (c.rows > rules::MAX_ROWS_AT_ONCE) continue;
        SCOPED_TRACE(std::to_string(c.rows) + " rows");
        ClearWell();
        // Both start from zero in every case. The most a case adds is 8, below the first level's
        // goal of 10, so no level is gained and the goal reads as the plain points.
        gm->totalScore = 0;
        gm->goal = 0;
        for (int r = 0; r < c.rows; ++r) FillRow(r);
        gm->CheckAndClear();
        Seconds(0.45);
        EXPECT_EQ(gm->totalScore, c.shown);
        EXPECT_EQ(gm->goal, c.points);
    }
    EXPECT_EQ(rules::LevelGoal(rules::FIRST_LEVEL), 10);
    EXPECT_EQ(rules::LevelGoal(2), 12);
}

// The score grows by ten times the points, the goal by the points themselves. From 8, five points
// make 13, which leaves 3 at level 2; later 11 + 8 = 19 less 12 leaves 7 at level 3.
TEST_F(Clearing, ScoreGoalAndLevelSequence) {
    struct Step {
        int points, score, goal, level, levelGoal;
    };
    // A clear never gains more than one level.
    const Step steps[] = {
        {1, 10, 1, 1, 10},  {1, 20, 2, 1, 10},   {5, 70, 7, 1, 10},  {1, 80, 8, 1, 10},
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
    // 400 times 80 on top of 290 gives 32,290, enough to show the thousands separator.
    for (int i = 0; i < 400; ++i) gm->AddScoreClassic(8);
    EXPECT_EQ(gm->scoreText->text, "32,290");
}

TEST_F(Clearing, PraiseSoundsMatchTheRowCount) {
    const std::vector<std::set<std::string>> allowed = {
        {"Nice", "s_clean"}, {"Good", "Nice"}, {"Super", "Great"}, {"Fantastic"}, {"Fantastic"}};
    for (int count = 1; count <= 5; ++count) {
        std::set<std::string> heard;
        // The choice between two sounds varies, so each count is played 40 times. Comparing whole
        // sets then catches a sound that never comes up as well as one that does not belong.
        for (int i = 0; i < 40; ++i) {
            gm->PlaySoundWhenClear(count);
            const auto fx = Effects();
            ASSERT_EQ(fx.size(), 1u) << count << " rows";
            heard.insert(fx[0]);
        }
        EXPECT_EQ(heard, allowed[count - 1]) << count << " rows: both sounds of the row come up";
    }
}

TEST_F(Clearing, GameEndsWhenALandedBrickReachesRowTwentyButNotNineteen) {
    struct Case {
        int supportRow;
        GameManager::GAMESTATE state;
    };
    for (const Case c : {Case{17, GameManager::GAMESTATE::PLAYING}, Case{18, GameManager::GAMESTATE::ENDGAME}}) {
        ClearWell();
        gm->Resume();
        AddCells(6, {{0, c.supportRow}, {1, c.supportRow}});
        // The square starts resting on its support, so it only has to wait out the half-second
        // landing delay, within the 0.6 s played. Its top is at row 19 in the first case and 20 in
        // the second.
        Brick* square = Current(6, {0, static_cast<float>(c.supportRow + 1)});
        Seconds(0.6);
        EXPECT_FALSE(square->movable);
        EXPECT_EQ(gm->gameState(), c.state) << "square on row " << c.supportRow;
        EXPECT_EQ(gm->topRow, c.supportRow + 2);
    }
    // The sounds are not collected between the two cases, so this single game over covers both.
    EXPECT_EQ(Count(Effects(), "game_over"), 1);
}

// The stack reaches row 18 in column 0; a later, lower landing clears row 0.
TEST_F(Clearing, TopRowIsNeverLoweredAndRaisesTheSpawnRow) {
    // The column reaches row 14, so the bar lands on rows 15 to 18.
    FillColumn(0, 0, 14);
    FillRow(0, {0, 4, 5});
    Current(5, {0, 20});
    DropAndLand();
    EXPECT_EQ(gm->topRow, 18);
    EXPECT_EQ(gm->currentBrick->brickPos, (engine::Vec2{5, 20}));

    Current(6, {4, 5});  // lands on the floor, completes row 0, its top at row 1
    DropAndLand();
    EXPECT_EQ(gm->totalScore, 10);
    // The clear brings the stack's real top down to row 17, yet topRow stays at 18 and the next
    // brick still starts at row 20.
    EXPECT_EQ(gm->topRow, 18);
    EXPECT_EQ(gm->currentBrick->brickPos, (engine::Vec2{5, 20}));
}
