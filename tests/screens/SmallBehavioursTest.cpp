/*
 * Checks small components that fit the canvas to the screen or that scale, move, turn or remove
 * their object over time. Each test builds its own World, adds a component, advances by frames or
 * up to a point in time, and reads the result from the object. Several switch a component or an
 * object off and on again, because motion has to hold still meanwhile and then go on from the same
 * place, neither jumping ahead nor running twice.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/Engine.h"
#include "platform/headless/HeadlessPlatform.h"
#include "kit/AutoMovement.h"
#include "kit/AutoScale.h"
#include "kit/DestroyAfterTime.h"
#include "kit/FadeManager.h"
#include "kit/MobileScaler.h"
#include "kit/Rotate.h"
#include "tests/support/World.h"

namespace {

using support::World;

// Serves as slack around a deadline, on the basis that the world steps 60 frames a second.
constexpr double FRAME = 1.0 / 60.0;

struct MatchCase {
    int width;
    int height;
    float match;
};

class MobileScalerMatch : public ::testing::TestWithParam<MatchCase> {};

// The match is 1 when width / height is above that of the reference and 0 otherwise, with equality
// counting as 0. So 720 / 1280 = 0.5625 gives 0, while 721 / 1280, about 0.5633, already gives 1.
TEST_P(MobileScalerMatch, FollowsHeightOnlyWhenRelativelyWider) {
    const MatchCase c = GetParam();
    EXPECT_EQ(MobileScaler::GetMatch(c.width, c.height, MobileScaler::REFERENCE_RESOLUTION), c.match);

    // The behaviour applies the same rule to the screen it finds.
    World w({c.width, c.height});
    auto* scaler = w.engine->CreateObject("Canvas")->AddComponent<MobileScaler>();
    // No frame has run yet, so the scaler must have measured the screen and set the match while it
    // was being added.
    EXPECT_EQ(scaler->width, c.width);
    EXPECT_EQ(scaler->height, c.height);
    EXPECT_EQ(w.engine->CanvasMatch(), c.match);
}

INSTANTIATE_TEST_SUITE_P(Screens, MobileScalerMatch,
                         ::testing::Values(MatchCase{720, 1280, 0.0f},   // exactly 9:16
                                           MatchCase{1440, 2560, 0.0f},  // 9:16, larger
                                           MatchCase{960, 1280, 1.0f},   // 3:4
                                           MatchCase{768, 1024, 1.0f},   // 3:4
                                           MatchCase{1280, 720, 1.0f},   // landscape
                                           MatchCase{721, 1280, 1.0f},   // barely wider
                                           MatchCase{720, 1560, 0.0f},   // 9:19.5
                                           MatchCase{1080, 2340, 0.0f}));

// A square screen has ratio 1. Against 100 x 200 (0.5) it is wider and gives 1, against 200 x 100
// (2) it is narrower and gives 0, and an equal ratio gives 0.
TEST(MobileScalerTest, GetMatchUsesTheGivenReference) {
    EXPECT_EQ(MobileScaler::GetMatch(1000, 1000, {100.0f, 200.0f}), 1.0f);
    EXPECT_EQ(MobileScaler::GetMatch(1000, 1000, {200.0f, 100.0f}), 0.0f);
    EXPECT_EQ(MobileScaler::GetMatch(1000, 1000, {100.0f, 100.0f}), 0.0f);
}

TEST(MobileScalerTest, FitsAgainWhenTheWindowIsResized) {
    World w({720, 1280});
    auto* scaler = w.engine->CreateObject("Canvas")->AddComponent<MobileScaler>();
    w.Frames(1);
    ASSERT_EQ(w.engine->CanvasMatch(), 0.0f);

    w.platform->SetScreen({1280, 720});
    // The new size is expected to take effect within a single frame.
    w.Frames(1);
    EXPECT_EQ(scaler->width, 1280);
    EXPECT_EQ(scaler->height, 720);
    EXPECT_EQ(w.engine->CanvasMatch(), 1.0f);
}

TEST(AutoScaleTest, ScaleToOneNeverMoves) {
    World w;
    engine::Object* o = w.engine->CreateObject("Star");
    o->AddComponent<AutoScale>()->scaleTo = 1.0f;
    // 300 frames are five seconds, longer than the four seconds of a full pulse at the default
    // timing. Checking each frame catches a swing that returns to 1 between two samples.
    for (int i = 0; i < 300; ++i) {
        w.Frames(1);
        ASSERT_EQ(o->scale, (engine::Vec2{1.0f, 1.0f})) << "frame " << i;
    }
}

TEST(AutoScaleTest, PulsesToScaleToAndBackEachDeltaTime) {
    World w;
    engine::Object* o = w.engine->CreateObject("Star");
    o->AddComponent<AutoScale>();

    // RunUntil takes a point on the world's clock, not a duration, so the times in these tests add
    // up from the start.
    w.RunUntil(1.0);  // halfway there
    EXPECT_NEAR(o->scale.x, 0.95f, 1e-3f);
    w.RunUntil(2.0);
    EXPECT_NEAR(o->scale.x, 0.9f, 1e-3f);
    EXPECT_NEAR(o->scale.y, 0.9f, 1e-3f);
    w.RunUntil(3.0);
    EXPECT_NEAR(o->scale.x, 0.95f, 1e-3f);
    w.RunUntil(4.0);  // back at full size
    EXPECT_NEAR(o->scale.x, 1.0f, 1e-3f);
    EXPECT_NEAR(o->scale.y, 1.0f, 1e-3f);
    w.RunUntil(6.0);  // and again
    EXPECT_NEAR(o->scale.x, 0.9f, 1e-3f);
}

TEST(AutoMovementTest, BobsUpByDistantAndBackEverySecond) {
    World w;
    engine::Object* o = w.engine->CreateObject("Arrow");
    o->position = {15.0f, 100.0f};
    o->AddComponent<AutoMovement>()->distant = 30.0f;

    w.RunUntil(1.0);
    EXPECT_NEAR(o->position.y, 130.0f, 0.05f);
    EXPECT_EQ(o->position.x, 15.0f);
    // Half a second into the way down: 130 - 15 = 115.
    w.RunUntil(1.5);
    EXPECT_NEAR(o->position.y, 115.0f, 0.05f);
    w.RunUntil(2.0);
    EXPECT_NEAR(o->position.y, 100.0f, 0.05f);
}

// A pulse or a bob switched off holds still where it is and goes on from there.
TEST(AutoMovementTest, SwitchedOffHoldsStillAndGoesOnFromThere) {
    World w;
    engine::Object* bobbing = w.engine->CreateObject("Arrow");
    bobbing->position = {0.0f, 100.0f};
    auto* bob = bobbing->AddComponent<AutoMovement>();
    bob->distant = 30.0f;
    engine::Object* pulsing = w.engine->CreateObject("Star");
    auto* pulse = pulsing->AddComponent<AutoScale>();

    w.RunUntil(0.5);
    const float y = bobbing->position.y, s = pulsing->scale.x;
    // The bob covers 30 units a second, or 0.5 a frame, so a tolerance of 0.6 lets it be one frame
    // early or late.
    ASSERT_NEAR(y, 115.0f, 0.6f);
    ASSERT_NEAR(s, 0.975f, 1e-3f);
    bob->SetEnabled(false);
    pulse->SetEnabled(false);
    w.RunUntil(2.0);
    // Exact comparison, because a behaviour that is switched off must not move its object even
    // slightly.
    EXPECT_EQ(bobbing->position.y, y);
    EXPECT_EQ(pulsing->scale.x, s);
    bob->SetEnabled(true);
    pulse->SetEnabled(true);
    // Half a second more of motion: the bob reaches its top, the pulse goes on down.
    w.RunUntil(2.5);
    // Only one second of motion counts, since the 1.5 seconds switched off are left out. Had they
    // been counted, the bob would be on its second way up near 115 and the pulse on its way back
    // near 0.925.
    EXPECT_NEAR(bobbing->position.y, 130.0f, 0.6f);
    EXPECT_NEAR(pulsing->scale.x, 0.95f, 1e-3f);
}

TEST(RotateTest, SpeedZeroKeepsTheInitialAngle) {
    World w;
    engine::Object* o = w.engine->CreateObject("Wheel");
    o->rotation = 30.0f;
    o->AddComponent<Rotate>()->speed = 0.0f;
    w.Frames(120);
    EXPECT_EQ(o->rotation, 30.0f);
}

// Runs frames until the angle first changes (the first turn follows the first wait).
float FirstTurn(World& w, engine::Object* o) {
    // Gives up after three frames and returns the old angle, so a wheel that never turns fails the
    // caller's comparison. Stopping at the first turn lets callers count steps from there without
    // knowing which frame it fell on.
    const float before = o->rotation;
    for (int i = 0; i < 3 && o->rotation == before; ++i) w.Frames(1);
    return o->rotation;
}

TEST(RotateTest, TurnsClockwiseOneStepPerFrameAndPausesWhileInactive) {
    World w;
    engine::Object* o = w.engine->CreateObject("Wheel");
    o->rotation = 10.0f;
    o->AddComponent<Rotate>()->speed = 3.0f;

    ASSERT_FLOAT_EQ(FirstTurn(w, o), 7.0f);
    for (int i = 1; i <= 60; ++i) {
        w.Frames(1);
        // Speed is an angle per frame, not per second, and clockwise lowers it. The angle is not
        // wrapped: after 60 frames it stands at 7 - 180 = -173.
        ASSERT_FLOAT_EQ(o->rotation, 7.0f - 3.0f * static_cast<float>(i)) << "frame " << i;
    }
    const float stopped = o->rotation;

    o->SetActive(false);
    w.Frames(30);
    EXPECT_EQ(o->rotation, stopped);

    // One routine again, from where it stopped: not two running side by side.
    o->SetActive(true);
    w.Frames(10);
    // Ten frames must give exactly ten steps, 30 degrees in all. A second routine left over from
    // before the pause would make it 60.
    EXPECT_FLOAT_EQ(o->rotation, stopped - 3.0f * 10.0f);
}

TEST(RotateTest, SwitchedOffStopsAndGoesOnFromWhereItStood) {
    World w;
    engine::Object* o = w.engine->CreateObject("Wheel");
    auto* spin = o->AddComponent<Rotate>();
    spin->speed = 2.0f;
    ASSERT_FLOAT_EQ(FirstTurn(w, o), -2.0f);
    spin->SetEnabled(false);
    w.Frames(20);
    EXPECT_FLOAT_EQ(o->rotation, -2.0f);
    spin->SetEnabled(true);
    w.Frames(10);
    EXPECT_FLOAT_EQ(o->rotation, -2.0f - 2.0f * 10.0f) << "one routine, from the angle it stopped at";
}

TEST(RotateTest, StopsWhenAParentIsDeactivated) {
    World w;
    engine::Object* parent = w.engine->CreateObject("Panel");
    engine::Object* o = w.engine->CreateObject("Wheel", parent);
    o->AddComponent<Rotate>()->speed = 2.0f;
    ASSERT_FLOAT_EQ(FirstTurn(w, o), -2.0f);
    // Only the parent is switched off here; the wheel's own active flag is left alone, so the stop
    // has to follow from the hierarchy.
    parent->SetActive(false);
    w.Frames(5);
    EXPECT_FLOAT_EQ(o->rotation, -2.0f);
}

TEST(RotateTest, AddedToAnInactiveObjectWaitsForItsActivation) {
    World w;
    engine::Object* o = w.engine->CreateObject("Wheel");
    // Switched off before the component is added, so the component has never had a chance to
    // start.
    o->SetActive(false);
    o->rotation = 45.0f;
    o->AddComponent<Rotate>()->speed = 1.0f;
    w.Frames(10);
    EXPECT_EQ(o->rotation, 45.0f);
    o->SetActive(true);
    EXPECT_FLOAT_EQ(FirstTurn(w, o), 44.0f);
}

TEST(FadeManagerTest, BoxCoversTheScreenInPixels) {
    World w({1080, 1920});
    auto* fade = w.engine->CreateObject("Fade")->AddComponent<FadeManager>();
    EXPECT_EQ(fade->boxSize, (engine::Vec2{1080.0f, 1920.0f}));
}

TEST(DestroyAfterTimeTest, RemovesItsObjectAfterTheTimeAndNotBefore) {
    World w;
    engine::Object* o = w.engine->CreateObject("Effect");
    o->AddComponent<DestroyAfterTime>()->time = 0.5f;
    // The reference turns false once its object is gone, which makes it possible to ask about the
    // object after its removal. The raw pointer must not be used for that.
    engine::Ref<engine::Object> ref(o);

    w.RunUntil(0.5 - 2 * FRAME);
    EXPECT_TRUE(ref);
    w.RunUntil(0.5 + 2 * FRAME);
    EXPECT_FALSE(ref);
    // Shows that the object has left the scene as well, not just that the reference was cleared.
    EXPECT_TRUE(w.engine->Roots().empty());
}

TEST(DestroyAfterTimeTest, CountsScaledTime) {
    World w;
    engine::Object* o = w.engine->CreateObject("Effect");
    o->AddComponent<DestroyAfterTime>()->time = 0.1f;
    engine::Ref<engine::Object> ref(o);
    w.engine->SetTimeScale(0.0f);
    // Two seconds of frames at time scale 0 must not use up any of the 0.1 seconds. Ten frames at
    // normal scale are about 0.17 seconds, enough to pass it.
    w.Frames(120);
    EXPECT_TRUE(ref);
    w.engine->SetTimeScale(1.0f);
    w.Frames(10);
    EXPECT_FALSE(ref);
}

}  // namespace
