#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "platform/headless/HeadlessPlatform.h"
#include "tests/support/LogCapture.h"
#include "tests/support/World.h"

namespace {

using support::World;

TEST(EngineTimeTest, HeadlessClockAdvancesOneSixtiethPerFrame) {
    World w;
    const double start = platform::HeadlessPlatform::START_CLOCK;
    EXPECT_DOUBLE_EQ(w->ClockNow(), start);
    for (int i = 1; i <= 120; ++i) {
        w.Frames(1);
        ASSERT_NEAR(w->ClockNow(), start + i / 60.0, 1e-6) << "frame " << i;
    }
    EXPECT_EQ(w->FrameCount(), 120u);
    // Game time follows the same source, one step a frame.
    const double before = w->Time();
    w.Frames(60);
    EXPECT_NEAR(w->Time() - before, 1.0, 1e-4);
    EXPECT_NEAR(w->DeltaTime(), 1.0f / 60.0f, 1e-7f);
}

TEST(EngineTimeTest, TimeScaleAndTheDeltaClamp) {
    World w;
    w.Frames(2);
    w->SetTimeScale(0.5f);
    w.Frames(1);
    EXPECT_NEAR(w->DeltaTime(), 0.5f / 60.0f, 1e-7f);
    EXPECT_NEAR(w->UnscaledDeltaTime(), 1.0f / 60.0f, 1e-7f);
    {
        support::LogCapture refused;
        w->SetTimeScale(-2.0f);
    }
    EXPECT_EQ(w->TimeScale(), 0.5f);
    w->SetTimeScale(1.0f);

    // A long stall counts as one clamped step of game time; the wall clock keeps the truth.
    const double clock = w->ClockNow();
    const double time = w->Time();
    w.platform->Advance(10.0);
    w.Frames(1);
    EXPECT_FLOAT_EQ(w->DeltaTime(), engine::Engine::MAX_DELTA);
    EXPECT_NEAR(w->Time() - time, engine::Engine::MAX_DELTA, 1e-6);
    EXPECT_NEAR(w->ClockNow() - clock, 10.0 + 1.0 / 60.0, 1e-6);
}

}  // namespace
