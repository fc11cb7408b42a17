/*
 * Builds one button from a spec and reads back the object behind it, then registers the scene
 * table and asks both the table and the world for each name in it.
 */
#include <gtest/gtest.h>

#include <string>

#include "kit/SceneKit.h"
#include "scenes/Scenes.h"
#include "tests/support/World.h"

namespace {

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
    // Without this the loop below would pass on an empty table, having checked nothing.
    ASSERT_FALSE(scenes::All().empty());
    for (const scenes::SceneEntry& s : scenes::All()) {
        EXPECT_TRUE(scenes::Exists(s.name));
        EXPECT_TRUE(w->HasScene(s.name));
    }
    EXPECT_FALSE(scenes::Exists("NoSuchScene"));
}

}  // namespace
