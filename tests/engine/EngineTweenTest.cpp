/*
 * Checks the life of a tween from start to end: reaching its target, being held, looping, being
 * replaced, and ending with its object. Each test starts tweens on objects in a fresh world, runs
 * simulated time forward, and then compares the property, the callback count and the number of
 * active tweens. RunUntil takes a time counted from the start of the world, while Frames adds to
 * what has already run.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/Engine.h"
#include "tests/support/World.h"

namespace {

using engine::Object;
using support::World;

// Sets the same target on both axes. With loops at 0 the tween plays once and then calls done; -1
// repeats without end.
engine::TweenSpec ScaleTo(float to, float duration, int loops, std::function<void()> done = {}) {
    return engine::TweenSpec{engine::TweenProperty::Scale, {to, to}, duration,
                             engine::Ease::Linear,         loops,    std::move(done)};
}

TEST(EngineTweenTest, ScaleReachesTheTargetAndCallsBackOnce) {
    World w;
    Object* o = w->CreateObject("o");
    int calls = 0;
    w->StartTween(o, ScaleTo(2.0f, 0.5f, 0, [&calls] { ++calls; }));
    w.RunUntil(0.25);
    EXPECT_NEAR(o->scale.x, 1.5f, 0.02f);
    EXPECT_EQ(calls, 0);
    // Two frames of slack past the half second let the last step land on the target exactly.
    w.RunUntil(0.5 + 2.0 / 60.0);
    EXPECT_EQ(o->scale, (engine::Vec2{2.0f, 2.0f}));
    EXPECT_EQ(calls, 1);
    w.Frames(60);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(w->ActiveTweens(), 0u);
}

TEST(EngineTweenTest, AHeldTweenKeepsItsPlaceAndGoesOnWhenLetGo) {
    World w;
    Object* o = w->CreateObject("o");
    int calls = 0;
    const engine::TweenId id = w->StartTween(o, ScaleTo(2.0f, 0.5f, 0, [&calls] { ++calls; }));
    w.RunUntil(0.25);
    const float held = o->scale.x;
    w->HoldTween(id, true);
    EXPECT_TRUE(w->TweenHeld(id));
    w.RunUntil(1.5);
    EXPECT_EQ(o->scale.x, held);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(w->ActiveTweens(), 1u);
    w->HoldTween(id, false);
    w.Frames(3);
    EXPECT_GT(o->scale.x, held);
    EXPECT_LT(o->scale.x, 2.0f) << "it goes on from where it stood";
    // About half of the 0.5 s was left when the hold began, so the tween ends near 1.75 s, inside
    // the 1.8 s run here.
    w.RunUntil(1.5 + 0.3);
    EXPECT_EQ(o->scale.x, 2.0f);
    EXPECT_EQ(calls, 1);
}

TEST(EngineTweenTest, LoopingTweenGoesBackAndForthForever) {
    World w;
    Object* o = w->CreateObject("o");
    o->position = {10.0f, 0.0f};
    int calls = 0;
    w->StartTween(
        o, engine::TweenSpec{
               engine::TweenProperty::Position, {10.0f, 40.0f}, 0.5f, engine::Ease::Linear, -1, [&calls] { ++calls; }});
    // From y = 0 each leg takes half a second, so every sample falls on a turning point: 40 at 0.5
    // s, 0 at 1 s. The x target equals its start and must not move.
    const float expected[] = {40.0f, 0.0f, 40.0f, 0.0f, 40.0f};
    for (int i = 0; i < 5; ++i) {
        w.RunUntil(0.5 * (i + 1));
        EXPECT_NEAR(o->position.y, expected[i], 0.1f) << "after " << (i + 1) << " half seconds";
        EXPECT_EQ(o->position.x, 10.0f);
    }
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(w->ActiveTweens(), 1u);
}

TEST(EngineTweenTest, TweenDiesWithItsObjectOrAnAncestor) {
    World w;
    Object* parent = w->CreateObject("parent");
    Object* child = w->CreateObject("child", parent);
    int calls = 0;
    w->StartTween(parent, ScaleTo(2.0f, 0.2f, 0, [&calls] { ++calls; }));
    w->StartTween(child, ScaleTo(3.0f, 0.2f, 0, [&calls] { ++calls; }));
    w.Frames(2);
    w->Destroy(parent);
    w.Frames(30);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(w->ActiveTweens(), 0u);
}

TEST(EngineTweenTest, NewTweenOfTheSamePropertyReplacesTheOld) {
    World w;
    Object* o = w->CreateObject("o");
    int first = 0, second = 0;
    w->StartTween(o, ScaleTo(2.0f, 0.5f, 0, [&first] { ++first; }));
    w.Frames(5);
    w->StartTween(o, ScaleTo(0.5f, 0.5f, 0, [&second] { ++second; }));
    w.Frames(60);
    // A replaced tween is dropped without its callback; only the newer one reports its end.
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(o->scale, (engine::Vec2{0.5f, 0.5f}));
}

}  // namespace
