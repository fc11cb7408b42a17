/*
 * Checks the arithmetic that cuts a rectangle into rows and columns, and the helpers that put
 * objects and images into a world. Coordinates grow upwards from the lower left corner, so a
 * column's first cell has the highest y.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/Image.h"
#include "engine/Placing.h"
#include "engine/Resources.h"
#include "engine/Sprite.h"
#include "tests/support/LogCapture.h"
#include "tests/support/World.h"

namespace {

using engine::Layout;
using engine::Rect;

void ExpectRect(Rect got, Rect want) {
    EXPECT_FLOAT_EQ(got.x, want.x);
    EXPECT_FLOAT_EQ(got.y, want.y);
    EXPECT_FLOAT_EQ(got.w, want.w);
    EXPECT_FLOAT_EQ(got.h, want.h);
}

TEST(PlacingLayoutTest, RowSplitsLeftToRightWithGaps) {
    // Two gaps of 10 leave 300 of the 320, so each cell is 100 wide and starts 110 after the one
    // before: 10, 120, 230.
    const Layout row = Layout::Row({10, 20, 320, 50}, 3, 10);
    ExpectRect(row[0], {10, 20, 100, 50});
    ExpectRect(row[1], {120, 20, 100, 50});
    ExpectRect(row[2], {230, 20, 100, 50});
}

TEST(PlacingLayoutTest, ColumnReadsTopToBottom) {
    // Each cell is (310 - 2 * 5) / 3 = 100 high. The first starts at 310 - 100 = 210 and the last
    // rests on the bottom edge.
    const Layout column = Layout::Column({0, 0, 200, 310}, 3, 5);
    ExpectRect(column[0], {0, 210, 200, 100});
    ExpectRect(column[1], {0, 105, 200, 100});
    ExpectRect(column[2], {0, 0, 200, 100});
}

TEST(PlacingLayoutTest, CentredRowKeepsCellSizeAndCentres) {
    // Three cells of 112 and two gaps of 36 take 408, which leaves 96 on either side; the third
    // cell starts at 96 + 2 * 148 = 392.
    const Layout row = Layout::CentredRow({0, 64, 600, 112}, 3, 112, 36);
    ExpectRect(row[0], {(600 - 408) * 0.5f, 64, 112, 112});
    ExpectRect(row[2], {(600 - 408) * 0.5f + 2 * 148, 64, 112, 112});
}

TEST(PlacingTest, UnknownSpriteNameWarnsAndKnownOneDoesNot) {
    support::World w;
    auto known = std::make_shared<engine::Sprite>();
    known->name = "kit_known";
    engine::Resources::AddSprite(known);
    engine::Object* o = w->CreateObject("thing");
    support::LogCapture log;
    EXPECT_NE(engine::AddImage(o, {.sprite = "kit_known"})->sprite, nullptr);
    EXPECT_EQ(log.Count(engine::LogLevel::Warning), 0);
    // An unknown name still yields an image, just without a sprite, so the result can be
    // dereferenced.
    EXPECT_EQ(engine::AddImage(o, {.sprite = "kit_no_such_sprite", .raycast = false})->sprite, nullptr);
    const auto warnings = log.Texts(engine::LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("kit_no_such_sprite"), std::string::npos);
}

TEST(PlacingTest, ARectPlacesByTheLowerLeftCornerAndAnAnchorPinsToAPoint) {
    support::World w;
    engine::Object* parent = engine::Place(*w, "parent", nullptr, Rect{10, 20, 300, 200});
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->anchor, (engine::Vec2{0, 0}));
    EXPECT_EQ(parent->pivot, (engine::Vec2{0.5f, 0.5f}));
    // The pivot is in the middle, so the position is the centre: 10 + 300 / 2 = 160 and 20 + 200 /
    // 2 = 120.
    EXPECT_EQ(parent->position, (engine::Vec2{160, 120}));
    EXPECT_EQ(parent->size, (engine::Vec2{300, 200}));

    // Anchor, pivot, position and size, in that order; here the position is kept as given, with no
    // half size added.
    engine::Object* corner = engine::Place(*w, "corner", parent, engine::Anchored{{1, 1}, {1, 1}, {-4, -6}, {40, 30}});
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->Parent(), parent);
    EXPECT_EQ(corner->anchor, (engine::Vec2{1, 1}));
    EXPECT_EQ(corner->pivot, (engine::Vec2{1, 1}));
    EXPECT_EQ(corner->position, (engine::Vec2{-4, -6}));
    EXPECT_EQ(corner->size, (engine::Vec2{40, 30}));

}

}  // namespace
