#include <gtest/gtest.h>

#include <algorithm>

#include "tests/game/GameFixture.h"

using engine::Key;

class Falling : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        ClearWell();
        Effects();
    }
};

TEST_F(Falling, LevelIntervalsFollowTheTable) {
    const float table[] = {0.9f,  0.805f, 0.715f, 0.63f, 0.55f, 0.475f, 0.405f, 0.34f,
                           0.28f, 0.225f, 0.175f, 0.13f, 0.09f, 0.055f, 0.025f, 0.02f};
    for (int level = 1; level <= 16; ++level)
        EXPECT_NEAR(GameManager::CalculateSpeed(level), table[level - 1], 1e-5f) << "level " << level;
    EXPECT_FLOAT_EQ(GameManager::CalculateSpeed(40), 0.02f);
}

TEST_F(Falling, StepsDownOnceTheIntervalHasPassed) {
    Brick* b = Current(6, {4, 15});
    Frames(1);  // first frame: the clock of the last step starts at 0, so it steps at once
    EXPECT_EQ(b->brickPos.y, 14.0f);
    Frames(53);  // 0.883 s
    EXPECT_EQ(b->brickPos.y, 14.0f);
    Frames(2);  // past 0.9 s
    EXPECT_EQ(b->brickPos.y, 13.0f);
}

// On a device the clock moves while a frame is worked out; a hard-dropped brick
// then makes as many steps in one frame as the frame time holds intervals.
TEST_F(Falling, HardDropMakesAsManyStepsAFrameAsTheFrameTimeHoldsIntervals) {
    Boot(nullptr, 7, 0.001);
    ClearWell();
    Brick* b = Current(6, {4, 15});
    Frames(1);
    EXPECT_EQ(b->brickPos.y, 14.0f) << "at the normal interval: one step";
    Frames(1);
    EXPECT_EQ(b->brickPos.y, 14.0f);
    gm->OnMoveFlashPress();
    Frames(1);
    EXPECT_EQ(b->brickPos.y, 0.0f) << "fourteen steps in one frame";
    EXPECT_TRUE(b->movable) << "the landing delay still runs";
}

TEST_F(Falling, ABrickFallsAtTheIntervalOfTheLevelItSpawnedAt) {
    struct Case {
        int level;
        int framesStill;  // frames after the first step with no second one
    };
    // 0.805 s is 48.3 frames, 0.715 s is 42.9 frames.
    for (const Case c : {Case{2, 48}, Case{3, 42}}) {
        SCOPED_TRACE(c.level);
        ClearWell();
        gm->currDiff = c.level;
        Brick* b = Current(6, {4, 15});
        gm->currDiff = 1;  // a later change of level does not reach it
        Frames(1);
        ASSERT_EQ(b->brickPos.y, 14.0f);
        Frames(c.framesStill);
        EXPECT_EQ(b->brickPos.y, 14.0f);
        Frames(2);
        EXPECT_EQ(b->brickPos.y, 13.0f);
    }
}

TEST_F(Falling, FastDropAndItsRelease) {
    Brick* b = Current(6, {4, 15});
    Frames(1);
    Press(Key::Down);
    Frames(1);
    EXPECT_FLOAT_EQ(b->speed, 0.009f);
    Frames(3);
    EXPECT_EQ(b->brickPos.y, 10.0f);  // one row a frame
    Release(Key::Down);
    Frames(1);
    EXPECT_FLOAT_EQ(b->speed, 0.9f);
}

TEST_F(Falling, HeldDirectionStepsAtOnceThenAfterADelayThenSteadily) {
    Brick* b = Current(6, {2, 15});
    Frames(1);
    Press(Key::Right);
    Frames(1);
    EXPECT_EQ(b->brickPos.x, 3.0f) << "at once";
    Frames(11);
    EXPECT_EQ(b->brickPos.x, 3.0f) << "waits 0.2 s";
    Frames(2);
    EXPECT_EQ(b->brickPos.x, 4.0f);
    Frames(5);
    EXPECT_EQ(b->brickPos.x, 4.0f) << "then every 0.1 s";
    Frames(2);
    EXPECT_EQ(b->brickPos.x, 5.0f);
    Frames(60);
    EXPECT_EQ(b->brickPos.x, 8.0f) << "stops at the wall";
    Effects();
    Frames(30);
    EXPECT_EQ(Count(Effects(), "s_move"), 0) << "a refused step makes no sound";
    // After a release the next press steps at once again.
    Release(Key::Right);
    Frames(1);
    Press(Key::Left);
    Frames(1);
    EXPECT_EQ(b->brickPos.x, 7.0f);
}

// A pad pressed and let go between two frames (a quick tap, or a slow frame) steps once,
// in either direction, and the next press steps at once again.
TEST_F(Falling, APadTappedWithinOneFrameStepsOnce) {
    Brick* b = Current(6, {4, 15});
    Frames(1);
    auto tap = [this](const char* name) {
        engine::Button* pad = engine->FindButton(name);
        ASSERT_NE(pad, nullptr) << name;
        engine->QueueEvent([this, pad] {
            engine->PressButton(*pad);
            engine->ReleaseButton(*pad, true);
        });
    };
    tap("btnRight");
    Frames(1);
    EXPECT_EQ(b->brickPos.x, 5.0f);
    Frames(30);
    EXPECT_EQ(b->brickPos.x, 5.0f) << "one step, no repeat";
    tap("btnLeft");
    Frames(1);
    EXPECT_EQ(b->brickPos.x, 4.0f);
    Press(Key::Left);
    Frames(1);
    EXPECT_EQ(b->brickPos.x, 3.0f) << "a press after a tap steps at once";
}

TEST_F(Falling, HeldDirectionStopsAtAnotherBrick) {
    AddCells(6, {{6, 14}, {6, 15}, {6, 16}, {6, 13}});
    Brick* b = Current(6, {2, 15});
    Frames(1);
    Press(Key::Right);
    Frames(90);
    EXPECT_EQ(b->brickPos.x, 4.0f);  // square's right column at 5, next to the wall of cells at 6
}

TEST_F(Falling, LandsHalfASecondAfterTheLastMoveAndASlideRestartsTheDelay) {
    Brick* b = Current(6, {4, 1});
    Frames(1);
    ASSERT_EQ(b->brickPos.y, 0.0f);
    Frames(27);  // 0.45 s after the step
    EXPECT_TRUE(b->movable);
    Frames(6);
    EXPECT_FALSE(b->movable) << "landed after 0.5 s";

    ClearWell();
    b = Current(6, {4, 1});
    Frames(1);
    Frames(18);  // 0.3 s after the step, slide right
    Press(Key::Right);
    Frames(1);
    Release(Key::Right);
    ASSERT_EQ(b->brickPos.x, 5.0f);
    Frames(26);  // 0.45 s after the slide
    EXPECT_TRUE(b->movable);
    Frames(6);
    EXPECT_FALSE(b->movable);
}

TEST_F(Falling, LandingHighlightThenTheNextBrick) {
    Brick* b = Current(6, {4, 1});
    Frames(1);
    Frames(32);
    ASSERT_FALSE(b->movable);
    EXPECT_FLOAT_EQ(b->parts[0]->image->color.a, 0.6f);
    Frames(13);  // 0.2 s of highlight
    EXPECT_FLOAT_EQ(b->parts[0]->image->color.a, 1.0f);
    EXPECT_EQ(Count(Effects(), "brick_stop"), 1);
    EXPECT_TRUE(gm->shadowBrick->parts.empty()) << "the shadow is emptied at the landing";
    Frames(14);  // 0.2 s later the preview's type comes in
    ASSERT_NE(gm->currentBrick.Get(), b);
    EXPECT_TRUE(gm->currentBrick->movable);
}

TEST_F(Falling, HardDropIsHeardOncePerBrick) {
    Brick* b = Current(6, {4, 15});
    Frames(1);
    Press(Key::Space);
    Frames(1);
    Release(Key::Space);
    Frames(1);
    Press(Key::Space);
    Frames(1);
    Release(Key::Space);
    Frames(20);
    EXPECT_EQ(b->brickPos.y, 0.0f);
    EXPECT_FLOAT_EQ(b->speed, 0.0005f);
    EXPECT_EQ(Count(Effects(), "s_fast_down"), 1);
}

TEST_F(Falling, PausedGameMakesNoStepsButTurnsStillWork) {
    Brick* b = Current(5, {5, 12});
    Frames(1);
    gm->Pause();
    const float y = b->brickPos.y;
    Press(Key::Right);
    Frames(120);
    EXPECT_EQ(b->brickPos.y, y);
    EXPECT_EQ(b->brickPos.x, 5.0f);
    b->Rotate();
    EXPECT_EQ(CellsOf(*b)[0], (std::pair<int, int>{4, static_cast<int>(y) + 1}));
    gm->Resume();
    Frames(1);
    EXPECT_EQ(b->brickPos.x, 6.0f) << "the held direction applies once play resumes";
}
