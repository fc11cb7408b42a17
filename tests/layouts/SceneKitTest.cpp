#include <gtest/gtest.h>

#include <string>

#include "engine/Resources.h"
#include "layouts/SceneKit.h"
#include "layouts/Scenes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/World.h"

namespace {

using scenes::Layout;
using scenes::Rect;

void ExpectRect(Rect got, Rect want) {
    EXPECT_FLOAT_EQ(got.x, want.x);
    EXPECT_FLOAT_EQ(got.y, want.y);
    EXPECT_FLOAT_EQ(got.w, want.w);
    EXPECT_FLOAT_EQ(got.h, want.h);
}

TEST(SceneKitLayoutTest, RowSplitsLeftToRightWithGaps) {
    const Layout row = Layout::Row({10, 20, 320, 50}, 3, 10);
    ExpectRect(row[0], {10, 20, 100, 50});
    ExpectRect(row[1], {120, 20, 100, 50});
    ExpectRect(row[2], {230, 20, 100, 50});
}

TEST(SceneKitLayoutTest, ColumnReadsTopToBottom) {
    const Layout column = Layout::Column({0, 0, 200, 310}, 3, 5);
    ExpectRect(column[0], {0, 210, 200, 100});
    ExpectRect(column[1], {0, 105, 200, 100});
    ExpectRect(column[2], {0, 0, 200, 100});
}

TEST(SceneKitLayoutTest, CentredRowKeepsCellSizeAndCentres) {
    const Layout row = Layout::CentredRow({0, 64, 600, 112}, 3, 112, 36);
    ExpectRect(row[0], {(600 - 408) * 0.5f, 64, 112, 112});
    ExpectRect(row[2], {(600 - 408) * 0.5f + 2 * 148, 64, 112, 112});
}

TEST(SceneKitTest, UnknownSpriteNameWarnsAndKnownOneDoesNot) {
    support::World w;
    auto known = std::make_shared<engine::Sprite>();
    known->name = "kit_known";
    engine::Resources::AddSprite(known);
    engine::Object* o = w->CreateObject("thing");
    support::LogCapture log;
    EXPECT_NE(scenes::AddImage(o, {.sprite = "kit_known"})->sprite, nullptr);
    EXPECT_EQ(log.Count(engine::LogLevel::Warning), 0);
    EXPECT_EQ(scenes::AddImage(o, {.sprite = "kit_no_such_sprite", .raycast = false})->sprite, nullptr);
    const auto warnings = log.Texts(engine::LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("kit_no_such_sprite"), std::string::npos);
}

TEST(SceneKitTest, ButtonSpecBuildsCardIconAndCaption) {
    support::World w;
    engine::Button* b =
        scenes::MakeButton(*w, nullptr, {.name = "btnTry", .at = {0, 0, 300, 100}, .icon = "", .caption = "GO"});
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetObject()->name, "btnTry");
    EXPECT_NE(b->GetObject()->FindChild("caption"), nullptr);
    EXPECT_EQ(b->GetObject()->FindChild("icon"), nullptr);
    EXPECT_EQ(b->GetObject()->size.x, 300);
}

TEST(SceneTableTest, EveryListedSceneExistsAndRegisters) {
    support::World w;
    scenes::RegisterAll(*w);
    ASSERT_FALSE(scenes::All().empty());
    for (const scenes::SceneEntry& s : scenes::All()) {
        EXPECT_TRUE(scenes::Exists(s.name));
        EXPECT_TRUE(w->HasScene(s.name));
    }
    EXPECT_FALSE(scenes::Exists("NoSuchScene"));
}

}  // namespace
