#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/game/GameFixture.h"

using CellList = std::vector<std::pair<int, int>>;

class SpawnShadow : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        ClearWell();
    }
};

TEST_F(SpawnShadow, FirstBrickOfAGameAndItsPreview) {
    Boot();
    Brick* cur = gm->currentBrick.Get();
    ASSERT_TRUE(cur);
    EXPECT_EQ(cur->brickPos, (engine::Vec2{5, 19}));
    EXPECT_EQ(gm->bricks.size(), 1u);
    EXPECT_EQ(gm->nextBrick->parts.size(), 4u);
    EXPECT_FALSE(gm->nextBrick->movable);
    EXPECT_EQ(gm->shadowBrick->parts.size(), 4u);
    EXPECT_FLOAT_EQ(gm->shadowBrick->parts[0]->image->color.a, 0.2f);
    EXPECT_FLOAT_EQ(cur->parts[0]->image->color.a, 1.0f);
    EXPECT_EQ(gm->shadowBrick->parts[0]->image->sprite, cur->parts[0]->image->sprite);
    EXPECT_EQ(gm->scoreText->text, "0");
    EXPECT_EQ(gm->speedText->text, "1");
}

TEST_F(SpawnShadow, SpawnedShapesInAnEmptyWell) {
    struct Case {
        int type;
        CellList cells;
        engine::Vec2 botLeft, topRight;
    };
    const Case cases[] = {
        {5, {{5, 18}, {5, 19}, {5, 20}, {5, 21}}, {0, -1}, {0, 2}},
        {4, {{4, 19}, {5, 19}, {6, 19}, {5, 18}}, {-1, -1}, {1, 0}},
        {1, {{5, 18}, {5, 19}, {5, 20}, {4, 18}}, {-1, -1}, {0, 1}},
        {6, {{5, 19}, {6, 19}, {6, 20}, {5, 20}}, {0, 0}, {1, 1}},
    };
    for (const Case& c : cases) {
        ClearWell();
        gm->SpawnABrick(c.type);
        const Brick& b = *gm->currentBrick;
        EXPECT_EQ(CellsOf(b), c.cells) << "type " << c.type;
        EXPECT_EQ(b.botLeft, c.botLeft);
        EXPECT_EQ(b.topRight, c.topRight);
    }
    // The bar's shadow rests on the floor.
    ClearWell();
    gm->SpawnABrick(5);
    EXPECT_EQ(CellsOf(*gm->shadowBrick), (CellList{{5, 0}, {5, 1}, {5, 2}, {5, 3}}));
}

TEST_F(SpawnShadow, PreviewIsCentredByTheShapeCentre) {
    for (int i = 0; i < 40; ++i) {
        gm->RandomNextBrick();
        const Brick& n = *gm->nextBrick;
        const engine::Vec2 c = Brick::CENTER_POINTS[n.brickType];
        EXPECT_EQ(n.GetObject()->position, (engine::Vec2{-20 * c.x, -20 * c.y}));
        EXPECT_EQ(n.parts.size(), 4u) << "emptied before it is refilled";
    }
    EXPECT_EQ(Brick::CENTER_POINTS[6] * -20.0f, (engine::Vec2{-20, -20}));
    EXPECT_EQ(Brick::CENTER_POINTS[1] * -20.0f, (engine::Vec2{0, -10}));
}

TEST_F(SpawnShadow, ShadowRestsOnTheClosestCellBelowAndIgnoresCellsAbove) {
    AddCells(6, {{4, 7}, {4, 6}, {5, 2}});
    AddCells(6, {{4, 18}, {3, 19}});  // above the falling bar in its column
    Brick* bar = Current(5, {4, 13});   // column 4, rows 12..15
    (void)bar;
    EXPECT_EQ(CellsOf(*gm->shadowBrick), (CellList{{4, 8}, {4, 9}, {4, 10}, {4, 11}}));
}

TEST_F(SpawnShadow, ShadowUsesTheSmallestGapUnderAnyCell) {
    AddCells(6, {{3, 3}, {5, 9}});
    Current(4, {4, 14});  // cells (3,14),(4,14),(5,14),(4,13)
    // Under column 5 the gap is 14-9-1 = 4; under column 3 it is 10; under column 4 it is the floor.
    EXPECT_EQ(CellsOf(*gm->shadowBrick), (CellList{{3, 10}, {4, 10}, {5, 10}, {4, 9}}));
}

TEST_F(SpawnShadow, SameSeedSameBricks) {
    std::vector<int> first, second;
    for (auto* out : {&first, &second}) {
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
