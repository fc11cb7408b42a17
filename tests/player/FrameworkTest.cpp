/*
 * Tests three helpers on small engine worlds: KestrelSingleton's lookup, Timer's delayed tasks,
 * and the LogUtils switch. The singleton tests arrange objects and scenes, then check which
 * component Instance returns and whether it had to create one. The timer tests schedule a task,
 * step frames by hand, and compare the frame or the time at which it ran. Singletons and the log
 * switch are static state that outlasts a single test, so some tests check or restore what is left
 * behind.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "platform/headless/HeadlessPlatform.h"
#include "framework/KestrelSingleton.h"
#include "framework/LogUtils.h"
#include "framework/Timer.h"
#include "game/Brick.h"
#include "game/GameManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Probes.h"
#include "tests/support/World.h"

namespace Foo {
// Lives in a named namespace so that the object name built from the full type name can be checked,
// with a dot in place of the double colon.
class TestSingleton : public KestrelGame::KestrelSingleton<TestSingleton> {};
}  // namespace Foo

class PlainSingleton : public KestrelGame::KestrelSingleton<PlainSingleton> {};

namespace {

using engine::Object;
using engine::Ref;
using Foo::TestSingleton;

using probes::Hook;
using probes::Marker;
using support::World;

// ---------------------------------------------------------------- KestrelSingleton

TEST(KestrelSingletonTest, TheFirstOfTwoServesAndNothingIsCreated) {
    // Asks twice because the second answer must match the first. Two roots at the end show that
    // Instance added no object of its own.
    World w;
    auto* first = w->CreateObject("first")->AddComponent<TestSingleton>();
    w->CreateObject("second")->AddComponent<TestSingleton>();
    EXPECT_EQ(TestSingleton::Instance(), first);
    EXPECT_EQ(TestSingleton::Instance(), first);
    EXPECT_EQ(w->Roots().size(), 2u);
}

// The hidden object comes first, so plain creation order would pick it; being inactive rules it
// out.
TEST(KestrelSingletonTest, InactiveOneIsNotFound) {
    World w;
    Object* hidden = w->CreateObject("hidden");
    hidden->AddComponent<TestSingleton>();
    hidden->SetActive(false);
    auto* live = w->CreateObject("live")->AddComponent<TestSingleton>();
    EXPECT_EQ(TestSingleton::Instance(), live);
}

TEST(KestrelSingletonTest, CreatesOneNamedAfterTheFullTypeName) {
    World w;
    TestSingleton* made = TestSingleton::Instance();
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->GetObject(), nullptr);
    EXPECT_EQ(made->GetObject()->name, "(singleton) Foo.TestSingleton");
    EXPECT_EQ(TestSingleton::Instance(), made);
    EXPECT_EQ(w->Roots().size(), 1u);
    EXPECT_TRUE(made->GetObject()->ActiveInHierarchy());
}

TEST(KestrelSingletonTest, TypeWithoutNamespaceHasItsPlainName) {
    World w;
    EXPECT_EQ(PlainSingleton::Instance()->GetObject()->name, "(singleton) PlainSingleton");
    // Each type keeps its own instance.
    EXPECT_NE(static_cast<engine::Behaviour*>(TestSingleton::Instance()),
              static_cast<engine::Behaviour*>(PlainSingleton::Instance()));
    EXPECT_EQ(w->Roots().size(), 2u);
}

// Calling Instance in each scene gives it the chance to remember that scene's component, which the
// next change destroys. The last scene has none, so a new one must be made there instead of
// serving the one from B.
TEST(KestrelSingletonTest, AfterASceneChangeTheNewSceneServesNeverTheDestroyedOne) {
    World w;
    w->RegisterScene("A", [](engine::Engine& e) { e.CreateObject("inA")->AddComponent<TestSingleton>(); });
    w->RegisterScene("B", [](engine::Engine& e) { e.CreateObject("inB")->AddComponent<TestSingleton>(); });
    w->RegisterScene("Empty", [](engine::Engine& e) { e.CreateObject("nothing here"); });

    w->LoadScene("A");
    w->SwitchScene();
    Ref<TestSingleton> inA(TestSingleton::Instance());
    ASSERT_TRUE(inA);
    EXPECT_EQ(inA->GetObject()->name, "inA");

    w->LoadScene("B");
    w->SwitchScene();
    // A Ref turns false once its target is destroyed, where a raw pointer would dangle, so inA can
    // still be tested here.
    EXPECT_FALSE(inA);
    TestSingleton* inB = TestSingleton::Instance();
    ASSERT_NE(inB, nullptr);
    EXPECT_EQ(inB->GetObject()->name, "inB");

    w->LoadScene("Empty");
    w->SwitchScene();
    TestSingleton* made = TestSingleton::Instance();
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->GetObject()->IsDestroyed());
    EXPECT_NE(made->GetObject()->name, "inB");
    EXPECT_EQ(w->FindObjectsOfType<TestSingleton>(), (std::vector<TestSingleton*>{made}));
}

TEST(KestrelSingletonTest, ObjectDestroyedThisFrameIsNotServed) {
    World w;
    Object* old = w->CreateObject("old");
    old->AddComponent<TestSingleton>();
    // Makes Instance find the old component first, so that the lookup after Destroy would expose a
    // remembered one.
    ASSERT_EQ(TestSingleton::Instance()->GetObject(), old);
    w->Destroy(old);  // still in the tree until the frame ends
    TestSingleton* now = TestSingleton::Instance();
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now->GetObject(), old);
    EXPECT_FALSE(now->GetObject()->IsDestroyed());
}

// The inner scope ends the first world after Instance has been used in it. Anything kept from then
// would point into a destroyed engine, so the second world must be searched afresh.
TEST(KestrelSingletonTest, CacheDoesNotOutliveItsEngine) {
    {
        World w;
        w->CreateObject("first engine")->AddComponent<TestSingleton>();
        ASSERT_NE(TestSingleton::Instance(), nullptr);
    }
    World w;
    auto* fresh = w->CreateObject("second engine")->AddComponent<TestSingleton>();
    EXPECT_EQ(TestSingleton::Instance(), fresh);
}

// ---------------------------------------------------------------- Timer

TEST(TimerTest, ZeroDelayRunsAtTheNextFrameNeverInsideTheCall) {
    World w;
    auto* b = w->CreateObject("owner")->AddComponent<Marker>();
    std::vector<uint64_t> ranAt;
    KestrelGame::Timer::Schedule(b, 0.0f, [&ranAt] { ranAt.push_back(engine::Engine::Get().FrameCount()); });
    EXPECT_TRUE(ranAt.empty());
    w.Frames(3);
    EXPECT_EQ(ranAt, (std::vector<uint64_t>{1}));
}

TEST(TimerTest, ZeroDelayScheduledInAFrameRunsInTheNext) {
    World w;
    auto* hook = w->CreateObject("owner")->AddComponent<Hook>();
    std::vector<uint64_t> ranAt;
    bool insideTheCall = false;
    hook->onUpdate = [&](Hook& self) {
        // Schedules only in frame 2, so the task is due in frame 3. The flag is read straight
        // after Schedule returns, which would reveal a task run within the call.
        if (engine::Engine::Get().FrameCount() != 2) return;
        KestrelGame::Timer::Schedule(&self, 0.0f, [&ranAt] { ranAt.push_back(engine::Engine::Get().FrameCount()); });
        insideTheCall = !ranAt.empty();
    };
    w.Frames(5);
    EXPECT_FALSE(insideTheCall);
    EXPECT_EQ(ranAt, (std::vector<uint64_t>{3}));
}

// At time scale 0 even 120 frames must not bring the task closer. With frames of 1/60 s, the loop
// then stops within two frames of 0.5 s, before the task is due, and four more frames carry the
// clock past it. The margin on both sides keeps rounding in the summed time from deciding the
// result.
TEST(TimerTest, DelayCountsScaledTime) {
    World w;
    auto* b = w->CreateObject("owner")->AddComponent<Marker>();
    int runs = 0;
    KestrelGame::Timer::Schedule(b, 0.5f, [&runs] { ++runs; });
    w->SetTimeScale(0.0f);
    w.Frames(120);
    EXPECT_EQ(runs, 0);
    w->SetTimeScale(1.0f);
    while (w->Time() < 0.5 - 2.0 / 60.0) w.Frames(1);
    EXPECT_EQ(runs, 0);
    w.Frames(4);
    EXPECT_EQ(runs, 1);
    w.Frames(60);
    EXPECT_EQ(runs, 1);
}

// The ways a timer's owner can drop out before its task is due. With a deactivated parent, the
// owner's own active flag is left untouched.
enum class Gone { Destroyed, Deactivated, ParentDeactivated };

class TimerOwnerGone : public ::testing::TestWithParam<Gone> {};

// The delay is about six frames at 1/60 s, and the owner goes after two, so the task falls due
// while the owner is gone. Running on after reactivation shows that the task was dropped, not
// merely paused.
TEST_P(TimerOwnerGone, TaskNeverRuns) {
    int runs = 0;
    World w;
    Object* parent = w->CreateObject("parent");
    Object* o = w->CreateObject("owner", parent);
    auto* b = o->AddComponent<Marker>();
    KestrelGame::Timer::Schedule(b, 0.1f, [&runs] { ++runs; });
    w.Frames(2);
    switch (GetParam()) {
        case Gone::Destroyed:
            w->Destroy(o);
            break;
        case Gone::Deactivated:
            o->SetActive(false);
            break;
        case Gone::ParentDeactivated:
            parent->SetActive(false);
            break;
    }
    w.Frames(30);
    // A destroyed object is gone by now and its pointer must not be used, so only the deactivated
    // cases are switched back on.
    if (GetParam() != Gone::Destroyed) {
        o->SetActive(true);
        parent->SetActive(true);
    }
    w.Frames(30);
    EXPECT_EQ(runs, 0);
}

INSTANTIATE_TEST_SUITE_P(Framework, TimerOwnerGone,
                         ::testing::Values(Gone::Destroyed, Gone::Deactivated, Gone::ParentDeactivated));

// The owner is active again before the first frame, yet the task does not run: what counts is its
// state when Schedule was called.
TEST(TimerTest, OwnerOnAnInactiveObjectNeverRunsTheTask) {
    World w;
    Object* o = w->CreateObject("owner");
    auto* b = o->AddComponent<Marker>();
    o->SetActive(false);
    int runs = 0;
    KestrelGame::Timer::Schedule(b, 0.0f, [&runs] { ++runs; });
    o->SetActive(true);
    w.Frames(5);
    EXPECT_EQ(runs, 0);
}

TEST(TimerTest, NullOwnerIsIgnored) {
    World w;
    int runs = 0;
    KestrelGame::Timer::Schedule(nullptr, 0.0f, [&runs] { ++runs; });
    w.Frames(3);
    EXPECT_EQ(runs, 0);
}

// ---------------------------------------------------------------- LogUtils

// The switch is global: whatever a test leaves it at, the next test finds it off.
struct SwitchedOffAfter {
    SwitchedOffAfter() = default;
    SwitchedOffAfter(const SwitchedOffAfter&) = delete;
    SwitchedOffAfter& operator=(const SwitchedOffAfter&) = delete;
    // Resetting in a destructor also covers a test that leaves early through a failed ASSERT.
    // Copying is deleted because each copy would reset the switch when it went away.
    ~SwitchedOffAfter() { KestrelGame::LogUtils::ENABLE = false; }
};

// Calls LogUtils::e with a literal, a string, an integer and an exception; the exception is logged
// as its what() text.
void LogEveryKind() {
    KestrelGame::LogUtils::e("text");
    KestrelGame::LogUtils::e(std::string("string"));
    KestrelGame::LogUtils::e(42);
    try {
        throw std::runtime_error("thrown");
    } catch (const std::exception& error) {
        KestrelGame::LogUtils::e(error);
    }
}

TEST(LogUtilsTest, SilentUnlessEnabled) {
    SwitchedOffAfter switchedOff;
    const support::LogCapture log;
    KestrelGame::LogUtils::ENABLE = false;
    LogEveryKind();
    EXPECT_TRUE(log.Texts(engine::LogLevel::Error).empty());

    KestrelGame::LogUtils::ENABLE = true;
    LogEveryKind();
    // Only four lines are expected in total, so those from the silent round were dropped, not held
    // back until the switch came on.
    EXPECT_EQ(log.Texts(engine::LogLevel::Error), (std::vector<std::string>{"text", "string", "42", "thrown"}));
}

}  // namespace

namespace {

// A scene that holds a brick but no game manager, as a scene built by hand might.
TEST(KestrelSingletonTest, OneBuiltByItsSceneIsNeverMadeWhereTheSceneLacksIt) {
    support::LogCapture log;
    World w;
    w->RegisterScene("Lonely", [](engine::Engine& e) {
        auto* brick = e.CreateObject("brick")->AddComponent<Brick>();
        // Gives the brick a way to create its parts, so that what is missing in this scene is the
        // game manager.
        brick->partPrefab = [](Object* parent) { return engine::Engine::Get().CreateObject("part", parent); };
    });
    w->LoadScene("Lonely");
    w->SwitchScene();
    EXPECT_NO_THROW(w.Frames(30));
    // Unlike TestSingleton, which is created on demand, GameManager yields null when the scene has
    // none. Callers have to check for that.
    EXPECT_EQ(GameManager::Instance(), nullptr);
    EXPECT_TRUE(w->FindObjectsOfType<GameManager>().empty());
    // Said once, naming what is missing, however many frames asked.
    int said = 0;
    for (const std::string& line : log.Texts(engine::LogLevel::Error))
        if (line.find("no GameManager in the scene Lonely") != std::string::npos) ++said;
    // This call to Instance and the 30 frames before it share a single error line.
    EXPECT_EQ(said, 1);
}

}  // namespace
