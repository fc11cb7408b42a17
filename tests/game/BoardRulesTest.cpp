#include <gtest/gtest.h>

#include "tests/game/GameFixture.h"

using CellList = std::vector<std::pair<int, int>>;

class BoardRules : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        ClearWell();
        Effects();
    }
};

TEST_F(BoardRules, BarTurnsThroughItsFourPositionsAndBack) {
    Brick* bar = Current(5, {5, 10});
    const std::vector<CellList> expected = {
        {{5, 9}, {5, 10}, {5, 11}, {5, 12}},
        {{4, 11}, {5, 11}, {6, 11}, {7, 11}},
        {{6, 12}, {6, 11}, {6, 10}, {6, 9}},
        {{7, 10}, {6, 10}, {5, 10}, {4, 10}},
        {{5, 9}, {5, 10}, {5, 11}, {5, 12}},
    };
    EXPECT_EQ(CellsOf(*bar), expected[0]);
    for (size_t turn = 1; turn < expected.size(); ++turn) {
        bar->Rotate();
        EXPECT_EQ(CellsOf(*bar), expected[turn]) << "after turn " << turn;
    }
}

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
    bar->Rotate();
    EXPECT_EQ(bar->brickPos.x, 1.0f);
    EXPECT_EQ(CellsOf(*bar), (CellList{{0, 11}, {1, 11}, {2, 11}, {3, 11}}));

    ClearWell();
    Brick* right = Current(5, {9, 10});
    right->Rotate();  // columns 8..11, shifted to 6..9
    EXPECT_EQ(CellsOf(*right), (CellList{{6, 11}, {7, 11}, {8, 11}, {9, 11}}));
}

TEST_F(BoardRules, TurnThatCollidesAfterTheWallShiftIsUndoneButStillHeard) {
    AddCells(6, {{3, 11}});  // in the way of the shifted bar, not of the turn itself
    Brick* bar = Current(5, {0, 10});
    const CellList before = CellsOf(*bar);
    const std::vector<engine::Vec2> offsets = {bar->parts[0]->pos, bar->parts[1]->pos, bar->parts[2]->pos,
                                               bar->parts[3]->pos};
    Effects();
    bar->lastMoveTime = 0;
    bar->Rotate();
    EXPECT_EQ(CellsOf(*bar), before);
    EXPECT_EQ(bar->brickPos, (engine::Vec2{0, 10}));
    for (size_t i = 0; i < offsets.size(); ++i) EXPECT_EQ(bar->parts[i]->pos, offsets[i]);
    EXPECT_EQ(Effects(), std::vector<std::string>{"s_change"});
    EXPECT_GT(bar->lastMoveTime, 0.0) << "the refused turn still restarts the landing delay";
}

TEST_F(BoardRules, TurnIntoRowMinusOneIsRefusedSilently) {
    Brick* bar = Current(5, {5, 5});
    for (int i = 0; i < 3; ++i) bar->Rotate();  // lying, offsets in row 0
    bar->brickPos = {5, 0};
    bar->UpdateBrickPos();
    const CellList before = CellsOf(*bar);
    bar->lastMoveTime = 123.0;
    Effects();
    EXPECT_FALSE(gm->CanRotate(*bar));
    bar->Rotate();
    EXPECT_EQ(CellsOf(*bar), before);
    EXPECT_TRUE(Effects().empty());
    EXPECT_EQ(bar->lastMoveTime, 123.0);
}

TEST_F(BoardRules, TurnOntoAnotherBrickIsRefused) {
    AddCells(6, {{7, 11}});
    Brick* bar = Current(5, {5, 10});
    const CellList before = CellsOf(*bar);
    bar->Rotate();
    EXPECT_EQ(CellsOf(*bar), before);
}

TEST_F(BoardRules, LandedBrickIgnoresTurns) {
    Brick* bar = Current(5, {5, 10});
    bar->movable = false;
    const CellList before = CellsOf(*bar);
    bar->Rotate();
    EXPECT_EQ(CellsOf(*bar), before);
    EXPECT_TRUE(Effects().empty());
}

TEST_F(BoardRules, OccupancyCountsOtherBricksOnlyAndNotShadowOrPreview) {
    AddCells(6, {{3, 4}});
    Brick* b = Current(6, {0, 4});  // cells (0,4),(1,4),(1,5),(0,5)
    EXPECT_TRUE(gm->CanMove(*b, {0, 0}));
    EXPECT_TRUE(gm->CanMove(*b, {-1, 0})) << "walls are the caller's test";
    EXPECT_FALSE(b->CanStepLeft());
    EXPECT_TRUE(gm->CanMove(*b, {1, 0}));
    EXPECT_FALSE(gm->CanMove(*b, {2, 0}));
    // The shadow sits right under the brick on the floor; it never blocks.
    EXPECT_FALSE(gm->shadowBrick->parts.empty());
    EXPECT_TRUE(b->CanStepDown());
    EXPECT_FALSE(gm->FindPart({5, 19}, nullptr)) << "the preview is not in the well";
}
