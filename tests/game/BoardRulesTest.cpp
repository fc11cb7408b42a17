#include <gtest/gtest.h>

#include "tests/game/GameFixture.h"

class BoardRules : public GameFixture {
protected:
    // The base SetUp has to come first, as it boots the game that ClearWell empties. The last call
    // throws away the sounds started so far, so a test hears only its own.
    void SetUp() override {
        GameFixture::SetUp();
        ClearWell();
        Effects();
    }
};

// The bar turns clockwise within columns 4 to 7 and rows 9 to 12: column 5, row 11, column 6, row
// 10. The lists are compared in part order, so they also show where each single part went.
TEST_F(BoardRules, BarTurnsThroughItsFourPositionsAndBack) {
    Brick* bar = Current(5, {5, 10});
    const std::vector<CellList> expected = {
        {{5, 9}, {5, 10}, {5, 11}, {5, 12}},  {{4, 11}, {5, 11}, {6, 11}, {7, 11}}, {{6, 12}, {6, 11}, {6, 10}, {6, 9}},
        {{7, 10}, {6, 10}, {5, 10}, {4, 10}}, {{5, 9}, {5, 10}, {5, 11}, {5, 12}},
    };
    EXPECT_EQ(CellsOf(*bar), expected[0]);
    for (size_t turn = 1; turn < expected.size(); ++turn) {
        bar->Rotate();
        EXPECT_EQ(CellsOf(*bar), expected[turn]) << "after turn " << turn;
    }
}

// With y pointing up, a part at offset (dx, dy) from the turning centre goes to (dy, -dx). In type
// 0 the part at (5,4) is (1,-1) from the anchor (4,5) and ends at (-1,-1), which is (3,4).
TEST_F(BoardRules, TurnsFollowTheRotationTableOfEachShape) {
    struct Case {
        int type;
        engine::Vec2 anchor;
        CellList before, after;
    };
    const Case cases[] = {
        {0, {4, 5}, {{4, 4}, {4, 5}, {4, 6}, {5, 4}}, {{3, 5}, {4, 5}, {5, 5}, {3, 4}}},
        {4, {5, 10}, {{4, 10}, {5, 10}, {6, 10}, {5, 9}}, {{5, 11}, {5, 10}, {5, 9}, {4, 10}}},
        // The square turns onto its own four cells.
        {6, {5, 10}, {{5, 10}, {6, 10}, {6, 11}, {5, 11}}, {{5, 11}, {5, 10}, {6, 10}, {6, 11}}},
    };
    for (const Case& c : cases) {
        ClearWell();
        Brick* b = Current(c.type, c.anchor);
        EXPECT_EQ(CellsOf(*b), c.before) << "type " << c.type;
        b->Rotate();
        EXPECT_EQ(CellsOf(*b), c.after) << "type " << c.type;
    }
}

TEST_F(BoardRules, WallShiftMovesATurnedBarBackIntoTheWell) {
    Brick* bar = Current(5, {0, 10});
    // Unshifted, the turn would fill columns -1 to 2 of row 11. One step to the right brings it
    // inside, and it is the anchor that takes the step, from 0 to 1.
    bar->Rotate();
    EXPECT_EQ(bar->brickPos.x, 1.0f);
    EXPECT_EQ(CellsOf(*bar), (CellList{{0, 11}, {1, 11}, {2, 11}, {3, 11}}));

    ClearWell();
    Brick* right = Current(5, {9, 10});
    right->Rotate();  // columns 8..11, shifted to 6..9
    EXPECT_EQ(CellsOf(*right), (CellList{{6, 11}, {7, 11}, {8, 11}, {9, 11}}));
}

// A refused turn leaves cells, anchor and offsets as they were. One refused only
// after the wall shift has passed the turn test: it is heard and restarts the
// landing delay; the others are silent and leave the delay alone.
TEST_F(BoardRules, RefusedTurnsChangeNothing) {
    struct Case {
        const char* what;
        CellList stack;
        int type;
        engine::Vec2 turnAt;  // where the brick makes `turns` turns first
        int turns;
        engine::Vec2 anchor;
        bool landed, heard;
    };
    // In the first two cases the turned bar is moved inside to columns 0 to 3 or 6 to 9 and meets
    // the cell there. In the fourth it needs no shift and hits (7,11) directly. The third and last
    // lie flat on row 0 after three turns, and a fourth would put a cell in row -1.
    const Case cases[] = {
        {"shifted off the left wall onto a cell", {{3, 11}}, 5, {0, 10}, 0, {0, 10}, false, true},
        {"shifted off the right wall onto a cell", {{6, 11}}, 5, {9, 10}, 0, {9, 10}, false, true},
        {"into row -1", {}, 5, {5, 5}, 3, {5, 0}, false, false},
        {"onto another brick", {{7, 11}}, 5, {5, 10}, 0, {5, 10}, false, false},
        {"of a landed brick", {}, 5, {5, 10}, 0, {5, 10}, true, false},
        {"of an L onto the floor", {}, 0, {4, 1}, 3, {4, 0}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearWell();
        if (!c.stack.empty()) AddCells(6, c.stack);
        Brick* b = Current(c.type, c.turnAt);
        // The preparing turns are made where there is room; only then is the brick put at the
        // place where the next turn must fail.
        for (int i = 0; i < c.turns; ++i) b->Rotate();
        b->brickPos = c.anchor;
        b->UpdateBrickPos();
        b->movable = !c.landed;
        const CellList before = CellsOf(*b);
        // Cells are anchor plus offset, so equal cells alone would not show a change in both that
        // cancels out. The offsets are therefore kept and compared separately.
        std::vector<engine::Vec2> offsets;
        for (const auto& p : b->parts) offsets.push_back(p->pos);
        b->lastMoveTime = 123.0;
        // The preparing turns may have been heard; their sounds must not count for the refused
        // one.
        Effects();
        b->Rotate();
        EXPECT_EQ(CellsOf(*b), before);
        EXPECT_EQ(b->brickPos, c.anchor);
        for (size_t i = 0; i < offsets.size(); ++i) EXPECT_EQ(b->parts[i]->pos, offsets[i]);
        EXPECT_EQ(Effects(), c.heard ? std::vector<std::string>{"s_change"} : std::vector<std::string>{});
        if (c.heard)
            EXPECT_GT(b->lastMoveTime, 123.0);
        else
            EXPECT_EQ(b->lastMoveTime, 123.0);
    }
}

TEST_F(BoardRules, OccupancyCountsOtherBricksOnlyAndNotShadowOrPreview) {
    AddCells(6, {{3, 2}});
    Brick* b = Current(6, {0, 2});  // cells (0,2),(1,2),(1,3),(0,3)
    EXPECT_TRUE(gm->CanMove(*b, {0, 0}));
    EXPECT_TRUE(gm->CanMove(*b, {-1, 0})) << "walls are the caller's test";
    EXPECT_FALSE(b->CanStepLeft());
    EXPECT_TRUE(gm->CanMove(*b, {1, 0}));
    EXPECT_FALSE(gm->CanMove(*b, {2, 0}));
    EXPECT_TRUE(gm->FindPart({3, 2}, nullptr));
    EXPECT_FALSE(gm->FindPart({3, 2}, gm->bricks.front().Get())) << "the brick left out is not looked at";
    // The shadow fills rows 0 and 1 right under the brick; it never blocks.
    ASSERT_EQ(CellsOf(*gm->shadowBrick), (CellList{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    EXPECT_TRUE(b->CanStepDown());
    for (const auto& [x, y] : CellsOf(*gm->shadowBrick))
        EXPECT_FALSE(gm->FindPart({static_cast<float>(x), static_cast<float>(y)}, nullptr));
    // Nor is the preview in the well, where its cells' coordinates would put it (the
    // steered brick, which may sit there too, is left out of the look).
    ASSERT_EQ(gm->nextBrick->parts.size(), 4u);
    for (const auto& [x, y] : CellsOf(*gm->nextBrick))
        EXPECT_FALSE(gm->FindPart({static_cast<float>(x), static_cast<float>(y)}, b)) << x << "," << y;
}
