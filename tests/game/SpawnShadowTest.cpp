/*
 * Checks how bricks enter the well: the type and place of the falling brick, the preview of the
 * next one, and the translucent shadow that marks where the current one would land. Most tests lay
 * out cells by hand, set the current brick and compare the shadow's cells with a worked result.
 * The others draw bricks and follow the preview's type into the well, or compare two games of one
 * seed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/game/GameFixture.h"

namespace {
// Where the preview of each type sits in its container.
const engine::Vec2 PREVIEW_AT[Brick::TYPES] = {{-20, -10}, {0, -10},   {-10, 0},  {-10, 0},
                                               {-10, 0},   {-10, -20}, {-20, -20}};
}  // namespace

class SpawnShadow : public GameFixture {
protected:
    void SetUp() override {
        // The fixture's own SetUp has to run first, since ClearWell works on the game it prepares.
        GameFixture::SetUp();
        ClearWell();
    }
};

TEST_F(SpawnShadow, FirstBrickOfAGameAndItsPreview) {
    // A new game, because SetUp has already cleared the one before it and this test is about the
    // opening state.
    Boot();
    Brick* cur = gm->currentBrick.Get();
    ASSERT_TRUE(cur);
    EXPECT_EQ(cur->brickPos, (engine::Vec2{5, 19}));
    EXPECT_EQ(gm->bricks.size(), 1u);
    EXPECT_EQ(gm->nextBrick->parts.size(), 4u);
    EXPECT_FALSE(gm->nextBrick->movable);
    EXPECT_EQ(gm->nextBrick->GetObject()->position, PREVIEW_AT[gm->nextBrick->brickType]);
    EXPECT_EQ(gm->shadowBrick->parts.size(), 4u);
    EXPECT_FLOAT_EQ(gm->shadowBrick->parts[0]->image->color.a, 0.2f);
    EXPECT_FLOAT_EQ(cur->parts[0]->image->color.a, 1.0f);
    EXPECT_EQ(gm->shadowBrick->parts[0]->image->sprite, cur->parts[0]->image->sprite);
    EXPECT_EQ(gm->scoreText->text, "0");
    EXPECT_EQ(gm->speedText->text, "1");
}

// For each type the preview is made to show, a square lands in the corner and
// the brick that follows is of the preview's type, at its place in the well.
TEST_F(SpawnShadow, EachTypeComesInFromThePreviewAtItsPlace) {
    struct Case {
        int type;
        CellList cells, shadow;
        // The extent of the cells around the brick's position, (5,19). Type 0 fills columns 5 to 6
        // and rows 18 to 20, which gives {0,-1} and {1,1}.
        engine::Vec2 botLeft, topRight;
    };
    const Case cases[] = {
        {0, {{5, 18}, {5, 19}, {5, 20}, {6, 18}}, {{5, 0}, {5, 1}, {5, 2}, {6, 0}}, {0, -1}, {1, 1}},
        {1, {{5, 18}, {5, 19}, {5, 20}, {4, 18}}, {{5, 0}, {5, 1}, {5, 2}, {4, 0}}, {-1, -1}, {0, 1}},
        {2, {{4, 19}, {5, 19}, {5, 18}, {6, 18}}, {{4, 1}, {5, 1}, {5, 0}, {6, 0}}, {-1, -1}, {1, 0}},
        {3, {{6, 19}, {5, 19}, {5, 18}, {4, 18}}, {{6, 1}, {5, 1}, {5, 0}, {4, 0}}, {-1, -1}, {1, 0}},
        {4, {{4, 19}, {5, 19}, {6, 19}, {5, 18}}, {{4, 1}, {5, 1}, {6, 1}, {5, 0}}, {-1, -1}, {1, 0}},
        {5, {{5, 18}, {5, 19}, {5, 20}, {5, 21}}, {{5, 0}, {5, 1}, {5, 2}, {5, 3}}, {0, -1}, {0, 2}},
        {6, {{5, 19}, {6, 19}, {6, 20}, {5, 20}}, {{5, 0}, {6, 0}, {6, 1}, {5, 1}}, {0, 0}, {1, 1}},
    };
    std::set<int> previewsSeen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ClearWell();
        // Draws until the wanted type turns up. After 200 misses the ASSERT below stops the test.
        for (int i = 0; i < 200 && gm->nextBrick->brickType != c.type; ++i) gm->RandomNextBrick();
        ASSERT_EQ(gm->nextBrick->brickType, c.type);
        // The square lands in columns 0 and 1, clear of columns 4 to 6 where new bricks come in,
        // so the shadow can reach the floor: type 0 drops 18 rows, from (5,18) to (5,0).
        Current(6, {0, 5});
        DropAndLand();
        const Brick& b = *gm->currentBrick;
        EXPECT_EQ(b.brickType, c.type);
        EXPECT_EQ(CellsOf(b), c.cells);
        EXPECT_EQ(b.botLeft, c.botLeft);
        EXPECT_EQ(b.topRight, c.topRight);
        EXPECT_EQ(CellsOf(*gm->shadowBrick), c.shadow);
        // A new preview, emptied before it was refilled.
        const Brick& n = *gm->nextBrick;
        EXPECT_EQ(n.parts.size(), 4u);
        EXPECT_EQ(n.GetObject()->position, PREVIEW_AT[n.brickType]) << "preview of type " << n.brickType;
        previewsSeen.insert(n.brickType);
    }
    // Keeps a preview stuck on a few types from passing.
    EXPECT_GT(previewsSeen.size(), 3u);
}

TEST_F(SpawnShadow, ShadowRestsOnTheClosestCellBelowAndIgnoresCellsAbove) {
    // The bar's lowest cell is at row 12 and the nearest cell below is at row 7, a gap of 12-7-1 =
    // 4, so rows 12..15 become 8..11. The cell in column 5 is not under the bar and must not
    // count.
    AddCells(6, {{4, 7}, {4, 6}, {5, 2}});
    AddCells(6, {{4, 18}, {3, 19}});  // above the falling bar in its column
    Current(5, {4, 13});              // column 4, rows 12..15
    EXPECT_EQ(CellsOf(*gm->shadowBrick), (CellList{{4, 8}, {4, 9}, {4, 10}, {4, 11}}));
}

TEST_F(SpawnShadow, ShadowUsesTheSmallestGapUnderAnyCell) {
    AddCells(6, {{3, 3}, {5, 9}});
    // The lowest cell in column 4 is at row 13, so the floor is 13 rows down. The smallest of 4,
    // 10 and 13 wins: row 14 goes to 10 and row 13 to 9.
    Current(4, {4, 14});  // cells (3,14),(4,14),(5,14),(4,13)
    // Under column 5 the gap is 14-9-1 = 4; under column 3 it is 10; under column 4 it is the floor.
    EXPECT_EQ(CellsOf(*gm->shadowBrick), (CellList{{3, 10}, {4, 10}, {5, 10}, {4, 9}}));
}

TEST_F(SpawnShadow, SameSeedSameBricks) {
    std::vector<int> first, second;
    for (auto* out : {&first, &second}) {
        // Both rounds start from seed 99 and note 13 types, the first brick and 12 draws. The last
        // check keeps a generator that repeats itself from passing.
        Boot(nullptr, 99);
        out->push_back(gm->currentBrick->brickType);
        for (int i = 0; i < 12; ++i) {
            gm->RandomNextBrick();
            out->push_back(gm->nextBrick->brickType);
        }
    }
    EXPECT_EQ(first, second);
    EXPECT_GT(std::set<int>(first.begin(), first.end()).size(), 3u);
}
