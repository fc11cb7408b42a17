/*
 * Clears rows in a running game and checks the effects that go with them: bars flashing on the
 * cleared rows, points that rise and vanish, a banner for a new level and a badge for a new best
 * score. The fixture reads the effects from the ClearReward component, while the tests step game
 * time past each phase. DropBarOnRows returns once a bar is lit, so the tests that use it go on
 * from inside the clearing pause, before score and level change.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Text.h"
#include "screens/over/OverManager.h"
#include "game/Rewards.h"
#include "tests/game/GameFixture.h"

namespace {

class RewardsTest : public GameFixture {
protected:
    engine::Object* Layer() { return gm->brickRegion->Parent()->FindChild("rewards"); }
    ClearReward* Reward() { return Layer()->GetComponent<ClearReward>(); }
    // Keeps the order of `flashes`. The clear test compares the result with a list built from the
    // floor up, so the bars must be stored lowest row first.
    std::vector<float> LitRows() {
        std::vector<float> ys;
        for (auto& f : Reward()->flashes)
            if (f->ActiveSelf()) ys.push_back(f->position.y);
        return ys;
    }
    bool PointsShown() { return Reward()->points->ActiveSelf(); }
    bool BannerShown() { return Reward()->banner->ActiveSelf(); }

    // Lays `full` rows with a gap in column 9 at the floor, a row with two gaps over
    // them, and drops a bar into column 9; plays until the rows are gone.
    void DropBarOnRows(int full) {
        // With full = 2, rows 0 and 1 lack only column 9 and rows 2 and 3 lack columns 8 and 9, so
        // the bar completes the lower two and leaves the upper two open.
        ClearWell();
        for (int r = 0; r < full; ++r) FillRow(r, {9});
        for (int r = full; r < 4; ++r) FillRow(r, {8, 9});
        Current(5, {9, 10});
        Frames(1);
        gm->OnMoveFlashPress();
        // The limit of two seconds of frames makes a clear that never comes end in a failed
        // expectation, not an endless loop.
        for (int i = 0; i < 2 * FPS && LitRows().empty(); ++i) Frames(1);
    }
};

TEST_F(RewardsTest, AClearFlashesItsRowsAndRaisesItsPointsThenAllIsGone) {
    struct Case {
        int rows;
        const char* points;
        const char* caption;
    };
    // Carried from case to case, so the cases must stay in order of rising row count.
    float lastSize = 0.0f;
    for (const Case c : {Case{1, "+10", ""}, Case{2, "+30", "DOUBLE"}, Case{3, "+50", "TRIPLE"},
                         Case{4, "+80", "FOUR ROWS!"}}) {
        SCOPED_TRACE(c.rows);
        EXPECT_FALSE(PointsShown()) << "nothing shows before the clear";
        DropBarOnRows(c.rows);
        std::vector<float> expected;
        // The centre of a row: r = 2 gives 2.5 bricks above the floor.
        for (int r = 0; r < c.rows; ++r) expected.push_back((static_cast<float>(r) + 0.5f) * Brick::BRICK_SIZE);
        EXPECT_EQ(LitRows(), expected) << "one bar on each cleared row";
        ASSERT_TRUE(PointsShown());
        EXPECT_EQ(Reward()->pointsText->text, c.points);
        EXPECT_EQ(Reward()->pointsCaption->text, c.caption);
        EXPECT_GT(Reward()->pointsText->fontSize, lastSize) << "more rows, bigger points";
        lastSize = Reward()->pointsText->fontSize;
        EXPECT_EQ(gm->totalScore, 0) << "the score itself follows after the clearing pause";

        const float startY = Reward()->points->position.y;
        Seconds(0.5);
        EXPECT_TRUE(LitRows().empty()) << "the flash is over with the clearing pause";
        EXPECT_GT(Reward()->points->position.y, startY) << "the points rise";
        Seconds(1.0);
        EXPECT_FALSE(PointsShown());
        // Without this the next case would fail its check for a score of 0.
        gm->totalScore = 0;
        gm->goal = 0;
    }
}

TEST_F(RewardsTest, OnlyANewLevelShowsTheBanner) {
    DropBarOnRows(1);
    Seconds(0.6);
    EXPECT_FALSE(BannerShown()) << "a clear that keeps the level";
    EXPECT_EQ(gm->currDiff, 1);
    Seconds(1.5);

    // One row short of the next level, so a single clear moves it from 1 to 2.
    gm->goal = 9;
    DropBarOnRows(1);
    EXPECT_FALSE(BannerShown()) << "the level changes with the score, after the clearing pause";
    Seconds(0.5);
    EXPECT_EQ(gm->currDiff, 2);
    ASSERT_TRUE(BannerShown());
    EXPECT_EQ(Reward()->bannerText->text, "LEVEL 2");
    Seconds(ClearReward::BANNER_TIME + 0.1);
    EXPECT_FALSE(BannerShown());
}

TEST_F(RewardsTest, TheBadgeShowsOnlyForANewBest) {
    struct Case {
        int best;
        int score;
        bool badge;
    };
    // A best has to be beaten, not matched: 100 against 100 shows no badge and neither does 0
    // against 0, but 10 over 0 does.
    for (const Case c : {Case{0, 0, false}, Case{100, 50, false}, Case{100, 100, false}, Case{100, 130, true},
                         Case{0, 10, true}}) {
        SCOPED_TRACE(testing::Message() << "best " << c.best << ", score " << c.score);
        BootWithStore(0, c.best);
        gm->totalScore = c.score;
        EndWithABar();
        Seconds(1.0);
        engine::Object* badge = OverManager::Instance()->newBest.Get();
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(badge->ActiveInHierarchy(), c.badge);
        if (c.badge) {
            EXPECT_GT(badge->scale.x, 0.9f) << "popped in once the panel is open";
            int sparks = 0;
            // The comparison adds 1 for a match and 0 otherwise.
            for (auto& child : badge->Children()) sparks += child->name == "spark";
            EXPECT_EQ(sparks, BestBadge::SPARKS);
        }
    }
}

}  // namespace
