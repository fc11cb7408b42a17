/*
 * Exercises coroutines that belong to a component: when they first run, when each wait resumes and
 * how they end. StartRoutine runs the body at once up to its first co_await, and the frame loop
 * resumes it from there. A routine stops for good when its object or a parent is destroyed or
 * deactivated, or when the engine is torn down, and its coroutine frame is then destroyed along
 * with its locals.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/Engine.h"
#include "engine/Routine.h"
#include "tests/support/Probes.h"
#include "tests/support/World.h"

namespace {

using engine::Object;
using namespace probes;
using support::World;

// Records that the routine's frame, with its locals, was destroyed.
struct Sentinel {
    bool* cleaned;
    ~Sentinel() { *cleaned = true; }
};

engine::Routine CountFrames(int* ticks, bool* cleaned) {
    // Lives in the coroutine frame. The loop below has no end, so this is destroyed only when the
    // frame itself is.
    Sentinel sentinel{cleaned};
    for (;;) {
        co_await engine::NextFrame{};
        ++*ticks;
    }
}

engine::Routine WaitThenCount(float seconds, int* done) {
    co_await engine::WaitForSeconds{seconds};
    ++*done;
}

engine::Routine NoteFrames(std::vector<uint64_t>* frames) {
    engine::Engine& e = engine::Engine::Get();
    frames->push_back(e.FrameCount());
    // A wait of zero seconds costs one frame, just as NextFrame does: a start in frame 2 logs 2,
    // 3, 4, 5.
    co_await engine::WaitForSeconds{0.0f};
    frames->push_back(e.FrameCount());
    co_await engine::WaitForSeconds{0.0f};
    frames->push_back(e.FrameCount());
    co_await engine::NextFrame{};
    frames->push_back(e.FrameCount());
}

engine::Routine DestroyOwnObject(engine::Behaviour* self, int* after, bool* cleaned) {
    Sentinel sentinel{cleaned};
    // Moves the Destroy out of StartRoutine and into a later resume, so the owner is destroyed
    // while the frame loop is running its routine.
    co_await engine::NextFrame{};
    engine::Engine::Get().Destroy(self->GetObject());
    co_await engine::NextFrame{};
    ++*after;
}

class Looper : public engine::Behaviour {
public:
    int* ticks = nullptr;
    bool* cleaned = nullptr;

protected:
    // The pointers are read here, in the first frame, so a test must set them between AddComponent
    // and that frame.
    void Start() override { StartRoutine(CountFrames(ticks, cleaned)); }
};

enum class Ending { DestroyObject, DestroyParent, DeactivateObject, DeactivateParent };

class RoutineEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(RoutineEnding, RoutineStopsForGoodAndItsFrameIsDestroyed) {
    // The counters outlive the engine: a routine still running at teardown writes to them.
    int ticks = 0;
    bool cleaned = false;
    World w;
    Object* parent = w->CreateObject("parent");
    Object* o = w->CreateObject("runner", parent);
    auto* looper = o->AddComponent<Looper>();
    looper->ticks = &ticks;
    looper->cleaned = &cleaned;
    w.Frames(3);  // Start in frame 1, then a tick a frame
    ASSERT_EQ(ticks, 2);
    ASSERT_FALSE(cleaned);

    switch (GetParam()) {
        case Ending::DestroyObject:
            w->Destroy(o);
            break;
        case Ending::DestroyParent:
            w->Destroy(parent);
            break;
        case Ending::DeactivateObject:
            o->SetActive(false);
            break;
        case Ending::DeactivateParent:
            parent->SetActive(false);
            break;
    }
    // One frame lets the deferred destroys finish. The routine was waiting for just this frame,
    // yet it must not tick in it.
    w.Frames(1);
    EXPECT_EQ(ticks, 2);
    EXPECT_TRUE(cleaned) << "the routine's locals were not cleaned up";

    // Only the deactivated objects still exist to be switched on again. Neither the old routine
    // nor Start may run again, since Start would begin a new routine and raise ticks.
    if (GetParam() == Ending::DeactivateObject) o->SetActive(true);
    if (GetParam() == Ending::DeactivateParent) parent->SetActive(true);
    w.Frames(5);
    EXPECT_EQ(ticks, 2) << "a stopped routine resumed";
}

INSTANTIATE_TEST_SUITE_P(Engine, RoutineEnding,
                         ::testing::Values(Ending::DestroyObject, Ending::DestroyParent, Ending::DeactivateObject,
                                           Ending::DeactivateParent));

TEST(EngineRoutineTest, RoutineThatDestroysItsOwnObjectNeverResumes) {
    int after = 0;
    bool cleaned = false;
    World w;
    Object* o = w->CreateObject("runner");
    auto* b = o->AddComponent<Marker>();
    b->StartRoutine(DestroyOwnObject(b, &after, &cleaned));
    w.Frames(4);
    EXPECT_EQ(after, 0);
    EXPECT_TRUE(cleaned);
    EXPECT_TRUE(w->Roots().empty());
}

TEST(EngineRoutineTest, RoutineOnAnInactiveObjectNeverStarts) {
    World w;
    Object* o = w->CreateObject("runner");
    auto* b = o->AddComponent<Marker>();
    o->SetActive(false);
    int done = 0;
    // The routine is dropped, not postponed: done stays 0 after the activation, though a zero wait
    // would have ended within the three frames.
    b->StartRoutine(WaitThenCount(0.0f, &done));
    o->SetActive(true);
    w.Frames(3);
    EXPECT_EQ(done, 0);
}

TEST(EngineRoutineTest, EngineTeardownDestroysPendingRoutines) {
    bool cleaned = false;
    int ticks = 0;
    {
        World w;
        auto* b = w->CreateObject("runner")->AddComponent<Marker>();
        b->StartRoutine(CountFrames(&ticks, &cleaned));
        w.Frames(2);
    }
    // Started before frame 1, the routine ticks in frames 1 and 2; begun from Start, it would have
    // ticked only once.
    EXPECT_EQ(ticks, 2);
    EXPECT_TRUE(cleaned);
}

TEST(EngineRoutineTest, TimeScaleZeroHoldsAScaledWait) {
    World w;
    auto* b = w->CreateObject("runner")->AddComponent<Marker>();
    int done = 0;
    b->StartRoutine(WaitThenCount(0.25f, &done));
    // Five frames use about 0.083 s of the 0.25 s wait. The 120 frames after them would add 2 s if
    // game time still ran.
    w.Frames(5);
    w->SetTimeScale(0.0f);
    w.Frames(120);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(w->DeltaTime(), 0.0f);

    // Game time stood still, so the wait still ends at 0.25 s of game time.
    w->SetTimeScale(1.0f);
    w.RunUntil(0.25 - 2.0 / 60.0);
    EXPECT_EQ(done, 0);
    w.RunUntil(0.25 + 2.0 / 60.0);
    EXPECT_EQ(done, 1);
}

TEST(EngineRoutineTest, ZeroWaitResumesNextFrameNeverTheSame) {
    World w;
    auto* hook = w->CreateObject("runner")->AddComponent<Hook>();
    std::vector<uint64_t> frames;
    hook->onUpdate = [&frames](Hook& self) {
        if (engine::Engine::Get().FrameCount() == 2) self.StartRoutine(NoteFrames(&frames));
    };
    w.Frames(8);
    EXPECT_EQ(frames, (std::vector<uint64_t>{2, 3, 4, 5}));
}

TEST(EngineRoutineTest, RoutineRunsAtOnceUpToItsFirstWait) {
    World w;
    auto* b = w->CreateObject("runner")->AddComponent<Marker>();
    std::vector<uint64_t> frames;
    b->StartRoutine(NoteFrames(&frames));
    EXPECT_EQ(frames, (std::vector<uint64_t>{0}));
    w.Frames(1);
    EXPECT_EQ(frames, (std::vector<uint64_t>{0, 1}));
}

}  // namespace
