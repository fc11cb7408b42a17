#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "platform/headless/HeadlessPlatform.h"
#include "tests/support/LogCapture.h"
#include "tests/support/World.h"

namespace {

using support::World;

// The clock's steps: whole ticks, the step before kept through jitter, changed by a dropped
// frame or another rate, never drifting from the source by more than its tolerance.
TEST(ClockStepTest, StepsKeepThroughJitterAndFollowDropsAndRates) {
    constexpr int64_t T = engine::Clock::TICKS_PER_SECOND;
    struct Case {
        const char* name;
        double (*step)(int frame);
        int64_t steady;    // the step most frames get
        int maxChanges;    // how often the step may change in 3600 frames, once the first second has set it
    };
    const Case cases[] = {
        {"60 a second", [](int) { return 1.0 / 60.0; }, T / 60, 0},
        // A display's times are late or early by up to 0.8 ms, each frame's by its own amount.
        {"60 with jitter",
         [](int f) {
             auto late = [](int n) { return ((n * 37) % 9 - 4) * 0.0002; };
             return 1.0 / 60.0 + late(f + 1) - late(f);
         },
         T / 60, 0},
        {"144 a second", [](int) { return 1.0 / 144.0; }, T / 144, 0},
        {"30 with a frame dropped every second", [](int f) { return (f % 30 == 29 ? 2.0 : 1.0) / 30.0; }, T / 30,
         2 * 120},
        {"59.94 a second", [](int) { return 1.001 / 60.0; }, T / 60, 2 * 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::Clock clock(0.0);
        double now = 0.0;
        int changes = 0, steady = 0;
        int64_t last = -1;
        for (int f = 0; f < 3600; ++f) {
            now += c.step(f);
            clock.Advance(now);
            if (f > 60 && clock.StepTicks() != last) ++changes;
            if (clock.StepTicks() == c.steady) ++steady;
            last = clock.StepTicks();
            ASSERT_NEAR(static_cast<double>(clock.Ticks()) / T, now, engine::Clock::STEP_TOLERANCE + 0.5 / T) << f;
            ASSERT_FLOAT_EQ(clock.UnscaledDeltaTime(), static_cast<float>(static_cast<double>(last) / T));
        }
        EXPECT_LE(changes, c.maxChanges);
        EXPECT_GT(steady, 3000);
    }
}

TEST(ClockStepTest, AForcedStepIsGivenWhateverTheSourceSays) {
    engine::Clock clock(0.0);
    clock.ForceNextStep(240);
    clock.SetTimeScale(0.5f);
    clock.Advance(5.0);
    EXPECT_EQ(clock.StepTicks(), 240);
    EXPECT_EQ(clock.StepScale(), 0.5f);
    EXPECT_FLOAT_EQ(clock.DeltaTime(), 240.0f / 7200.0f * 0.5f);
    clock.ForceNextStep(0);
    clock.Advance(10.0);
    EXPECT_EQ(clock.StepTicks(), 0);
    EXPECT_EQ(clock.Ticks(), 240);
}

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
        // The negative scale is refused and the earlier 0.5 stays in force, which the next check
        // relies on.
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
    // The clock gains the ten seconds advanced by hand plus the frame's own sixtieth, with no
    // clamp.
    EXPECT_NEAR(w->ClockNow() - clock, 10.0 + 1.0 / 60.0, 1e-6);
}

}  // namespace
