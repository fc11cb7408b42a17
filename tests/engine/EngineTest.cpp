/*
 * Drives the engine from outside: a test builds a World, makes objects, routines, tweens or input
 * through it, steps whole frames and then compares state or a log of hooks. Small behaviours act
 * as probes and write through pointers or references into locals of the test. Where hooks or
 * routines can still write during teardown, those locals are declared before the World, because
 * locals are destroyed in reverse order and the engine must go first. Frames are counted from 1,
 * and FrameCount reads 0 before the first; a behaviour made before a frame gets Start and its
 * first Update in that frame. Destroy takes effect in two steps, with Refs null at once and the
 * memory freed at the end of the frame, and several tests look at the state in between.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Button.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Log.h"
#include "engine/Routine.h"
#include "platform/headless/HeadlessPlatform.h"
#include "tests/support/LogCapture.h"
#include "tests/support/World.h"

namespace {

using engine::Object;
using engine::Ref;

using support::World;

// Searches depth first and ends at an empty list. The pointer o is only compared, not followed, so
// the question can be asked about an object that has already been freed.
bool InTree(const std::vector<std::unique_ptr<Object>>& list, const Object* o) {
    for (auto& p : list)
        if (p.get() == o || InTree(p->Children(), o)) return true;
    return false;
}

// Writes every hook it receives, tagged, into a log the test owns.
class Recorder : public engine::Behaviour {
public:
    // The log is borrowed and must outlive the engine, whose teardown still runs OnDisable and
    // OnDestroy on live recorders.
    Recorder(std::vector<std::string>* log, std::string tag) : log_(log), tag_(std::move(tag)) {}

protected:
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void Update() override { Note("Update"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }

private:
    // An empty tag leaves the bare hook name: tag "p" gives "p.Start", tag "" gives "Start".
    void Note(const char* hook) { log_->push_back(tag_.empty() ? hook : tag_ + "." + hook); }
    std::vector<std::string>* log_;
    std::string tag_;
};

// Runs a callback in Update; the test decides what it does.
class Hook : public engine::Behaviour {
public:
    // May stay empty, in which case Update does nothing. The callback gets the Hook itself, so it
    // can start routines on it or reach its object without capturing it.
    std::function<void(Hook&)> onUpdate;

protected:
    void Update() override {
        if (onUpdate) onUpdate(*this);
    }
};

// Has no behaviour of its own: it serves as a type to search for and as a host for routines
// started from outside.
class Marker : public engine::Behaviour {};

// ---------------------------------------------------------------- routines

// Records that the routine's frame, with its locals, was destroyed.
struct Sentinel {
    bool* cleaned;
    // Runs when the coroutine's frame is destroyed, be it at a normal end or while suspended at a
    // wait, so the flag tells that the frame is gone but not how it ended.
    ~Sentinel() { *cleaned = true; }
};

// Does not return by itself, so the sentinel can only fire when the engine destroys the suspended
// coroutine. The first tick comes one frame after the start: started during frame 1 it has ticked
// twice after frame 3, started before frame 1 it has ticked twice after frame 2.
engine::Routine CountFrames(int* ticks, bool* cleaned) {
    Sentinel sentinel{cleaned};
    for (;;) {
        co_await engine::NextFrame{};
        ++*ticks;
    }
}

// The counter moves only if the wait runs to its end; a routine that is refused or cut off leaves
// it at 0.
engine::Routine WaitThenCount(float seconds, int* done) {
    co_await engine::WaitForSeconds{seconds};
    ++*done;
}

// Notes the frame number at the start and after each of three waits, two of zero seconds and one
// NextFrame. Each wait should cost exactly one frame, so the four numbers come out consecutive.
engine::Routine NoteFrames(std::vector<uint64_t>* frames) {
    engine::Engine& e = engine::Engine::Get();
    frames->push_back(e.FrameCount());
    co_await engine::WaitForSeconds{0.0f};
    frames->push_back(e.FrameCount());
    co_await engine::WaitForSeconds{0.0f};
    frames->push_back(e.FrameCount());
    co_await engine::NextFrame{};
    frames->push_back(e.FrameCount());
}

// Destroy only marks the object, so the routine itself runs on to its next wait. That second wait
// is the point where it has to be dropped, and the counter after it must stay 0.
engine::Routine DestroyOwnObject(engine::Behaviour* self, int* after, bool* cleaned) {
    Sentinel sentinel{cleaned};
    co_await engine::NextFrame{};
    engine::Engine::Get().Destroy(self->GetObject());
    co_await engine::NextFrame{};
    ++*after;
}

// Starts its endless routine from Start and not from Awake: AddComponent runs Awake at once,
// before the test could fill in the two pointers. They must be set before the next frame.
class Looper : public engine::Behaviour {
public:
    int* ticks = nullptr;
    bool* cleaned = nullptr;

protected:
    void Start() override { StartRoutine(CountFrames(ticks, cleaned)); }
};

// Ways to end a routine from outside: its object or an ancestor is either destroyed or switched
// off.
enum class Ending { DestroyObject, DestroyParent, DeactivateObject, DeactivateParent };

class RoutineEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(RoutineEnding, RoutineStopsForGoodAndItsFrameIsDestroyed) {
    // The counters outlive the engine: a routine still running at teardown writes to them.
    int ticks = 0;
    bool cleaned = false;
    World w;
    // The routine lives on the child, so that the same set-up serves the endings that act on the
    // parent.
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
    // One frame is enough both for the removal at its end and for a wrongly surviving routine to
    // show a third tick.
    w.Frames(1);
    EXPECT_EQ(ticks, 2);
    EXPECT_TRUE(cleaned) << "the routine's locals were not cleaned up";

    // Switching back on must not revive the old routine, and Start does not run a second time, so
    // no new one begins either. The destroyed cases leave the pointers alone, as their objects
    // have been freed by now.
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
    // Frame 1 resumes the routine, which destroys its object, and the object goes at the end of
    // that frame. The three further frames give a leftover routine the chance to resume and raise
    // the counter.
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
    // The object is off at this moment, so the routine is refused outright and not held back. Had
    // it been kept for later, a zero wait would have finished within the three frames after the
    // object is switched on.
    b->StartRoutine(WaitThenCount(0.0f, &done));
    o->SetActive(true);
    w.Frames(3);
    EXPECT_EQ(done, 0);
}

TEST(EngineRoutineTest, EngineTeardownDestroysPendingRoutines) {
    bool cleaned = false;
    int ticks = 0;
    {
        // The inner scope tears the engine down while the routine is suspended; the counters sit
        // outside it and can be read afterwards.
        World w;
        auto* b = w->CreateObject("runner")->AddComponent<Marker>();
        b->StartRoutine(CountFrames(&ticks, &cleaned));
        w.Frames(2);
    }
    EXPECT_EQ(ticks, 2);
    EXPECT_TRUE(cleaned);
}

TEST(EngineRoutineTest, TimeScaleZeroHoldsAScaledWait) {
    World w;
    auto* b = w->CreateObject("runner")->AddComponent<Marker>();
    int done = 0;
    b->StartRoutine(WaitThenCount(0.25f, &done));
    w.Frames(5);
    w->SetTimeScale(0.0f);
    // The first five frames use up at most 5/60 = 0.083 s of the wait. These 120 would be two
    // seconds at normal speed, far past 0.25 s, so a wait measured in real time would end here.
    w.Frames(120);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(w->DeltaTime(), 0.0f);

    // Game time stood still, so the wait still ends at 0.25 s of game time.
    w->SetTimeScale(1.0f);
    // Checks at 0.217 and 0.283 s, two frames either side of the deadline. A step of 1/60 has no
    // exact binary form, so the sum of many steps can land a hair before or after 0.25, and a
    // check right on it would be unreliable.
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
        // Starting from inside an Update is the hard case: if routines are resumed later in the
        // same frame, a zero wait could already count as over. The first note is made in frame 2,
        // so the next must read 3.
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
    // StartRoutine itself runs the body as far as the first co_await, here before any frame has
    // begun, hence the 0.
    EXPECT_EQ(frames, (std::vector<uint64_t>{0}));
    w.Frames(1);
    EXPECT_EQ(frames, (std::vector<uint64_t>{0, 1}));
}

// ---------------------------------------------------------------- scenes

TEST(EngineSceneTest, LoadKeepsOnlySurvivorsAndDestroysTheRest) {
    std::vector<std::string> log;
    Ref<Object> keep, keepChild, drop, dropChild;
    World w;
    w->RegisterScene("A", [&](engine::Engine& e) {
        Object* k = e.CreateObject("keep");
        // Only the child is passed to DontDestroyOnLoad below, so keep survives because of the
        // rule that the mark goes to the root.
        Object* kc = e.CreateObject("keepChild", k);
        Object* d = e.CreateObject("drop");
        Object* dc = e.CreateObject("dropChild", d);
        d->AddComponent<Recorder>(&log, "drop");
        dc->AddComponent<Recorder>(&log, "dropChild");
        k->AddComponent<Recorder>(&log, "keep");
        e.DontDestroyOnLoad(kc);  // marks its whole root
        keep = k, keepChild = kc, drop = d, dropChild = dc;
    });
    w->RegisterScene("B", [](engine::Engine& e) { e.CreateObject("fromB"); });
    w->LoadScene("A");
    w->SwitchScene();
    ASSERT_EQ(w->ActiveScene(), "A");
    w.Frames(1);
    // Forgets Awake, OnEnable, Start and Update from the first scene; from here on the log shows
    // what the switch causes.
    log.clear();

    w->LoadScene("B");
    w->SwitchScene();
    EXPECT_EQ(w->ActiveScene(), "B");
    EXPECT_TRUE(keep);
    EXPECT_TRUE(keepChild);
    EXPECT_FALSE(drop);
    EXPECT_FALSE(dropChild);
    EXPECT_NE(w->FindActive("fromB"), nullptr);
    // The two passes run in opposite directions: drop is disabled before its child, but destroyed
    // after it, so a parent still exists while its children say goodbye. No entry from keep means
    // that survivors are not touched.
    EXPECT_EQ(log, (std::vector<std::string>{"drop.OnDisable", "dropChild.OnDisable", "dropChild.OnDestroy",
                                             "drop.OnDestroy"}));
    ASSERT_EQ(w->Roots().size(), 2u);
    EXPECT_EQ(w->Roots()[0]->name, "keep");
}

TEST(EngineSceneTest, LoadInsideAFrameWaitsForTheEndOfTheFrame) {
    std::vector<std::string> seen;
    Ref<Object> fromA;
    World w;
    w->RegisterScene("A", [&](engine::Engine& e) {
        auto* switcher = e.CreateObject("switcher")->AddComponent<Hook>();
        switcher->onUpdate = [&seen](Hook&) {
            engine::Engine& en = engine::Engine::Get();
            // Frame counting limits the request to a single frame; the switcher itself is gone
            // once B has been built.
            if (en.FrameCount() != 2) return;
            en.LoadScene("B");
            seen.push_back("after load: " + en.ActiveScene());
        };
        // Comes after the switcher in creation order, and updates run in that order. Its entry
        // therefore proves that the rest of frame 2 still belongs to scene A.
        auto* later = e.CreateObject("later")->AddComponent<Hook>();
        later->onUpdate = [&seen](Hook&) {
            if (engine::Engine::Get().FrameCount() == 2) seen.push_back("later updated");
        };
        fromA = later->GetObject();
    });
    w->RegisterScene("B", [&](engine::Engine& e) {
        seen.push_back("B built");
        e.CreateObject("fromB");
    });
    w->LoadScene("A");
    w.Frames(2);
    // The active name stays A right after the request, the remaining updates run, and only then is
    // B built. An immediate switch would destroy the switcher in the middle of its own callback.
    EXPECT_EQ(seen, (std::vector<std::string>{"after load: A", "later updated", "B built"}));
    EXPECT_EQ(w->ActiveScene(), "B");
    EXPECT_FALSE(fromA);
    ASSERT_EQ(w->Roots().size(), 1u);
    EXPECT_EQ(w->Roots()[0]->name, "fromB");
}

TEST(EngineSceneTest, SurvivorStillGoesAtItsDelayedDestroy) {
    World w;
    w->RegisterScene("A", [](engine::Engine&) {});
    w->RegisterScene("B", [](engine::Engine&) {});
    w->LoadScene("A");
    Object* o = w->CreateObject("effect");
    w->DontDestroyOnLoad(o);
    Ref<Object> ref(o);
    w->Destroy(o, 0.5f);
    w.RunUntil(0.2);
    // The delay keeps counting across the switch. The object is still there at 0.467 s and gone at
    // 0.533 s; a delay restarted by this load at 0.2 s would last until 0.7 s.
    w->LoadScene("B");
    w.RunUntil(0.5 - 2.0 / 60.0);
    EXPECT_TRUE(ref);
    w.RunUntil(0.5 + 2.0 / 60.0);
    EXPECT_FALSE(ref);
}

// Makes a new scene object as it goes, as a handler that reaches a singleton would.
class MakesObjectOnDisable : public engine::Behaviour {
public:
    // Has to be set before the object can be disabled, since OnDisable writes through it. Teardown
    // disables objects too, so the counter must outlive the engine.
    int* made = nullptr;

protected:
    void OnDisable() override {
        engine::Engine::Get().CreateObject("made on disable");
        ++*made;
    }
};

TEST(EngineSceneTest, HandlersThatCreateObjectsDuringUnloadAreSafe) {
    int made = 0;
    World w;
    w->RegisterScene("A", [&made](engine::Engine& e) {
        // Enough roots that one more reallocates the list being walked.
        for (int i = 0; i < 8; ++i)
            e.CreateObject("a" + std::to_string(i))->AddComponent<MakesObjectOnDisable>()->made = &made;
    });
    w->RegisterScene("B", [](engine::Engine& e) { e.CreateObject("fromB"); });
    w->LoadScene("A");
    w->SwitchScene();
    w.Frames(1);
    w->LoadScene("B");
    w->SwitchScene();
    // Eight roots, each disabled once. The objects they create carry no component, so they cannot
    // add to the count or create more.
    EXPECT_EQ(made, 8);
    EXPECT_EQ(w->FindActive("a0"), nullptr);
    // What the old scene made on its way out went with it.
    EXPECT_EQ(w->FindActive("made on disable"), nullptr);
    // Neither the eight old roots nor the eight objects made while they went may reach the new
    // scene.
    ASSERT_EQ(w->Roots().size(), 1u);
    EXPECT_EQ(w->Roots()[0]->name, "fromB");
}

TEST(EngineSceneTest, HandlersThatCreateObjectsDuringTeardownAreSafe) {
    int made = 0;
    {
        World w;
        // No scene is involved here: the objects are created directly, and the end of the scope
        // disables them while the engine is being destroyed.
        for (int i = 0; i < 8; ++i)
            w->CreateObject("a" + std::to_string(i))->AddComponent<MakesObjectOnDisable>()->made = &made;
        w.Frames(1);
    }
    EXPECT_EQ(made, 8);
}

TEST(EngineSceneTest, UnknownSceneIsRefusedAndLogged) {
    World w;
    w->RegisterScene("A", [](engine::Engine& e) { e.CreateObject("a"); });
    w->LoadScene("A");
    w->SwitchScene();
    // Begins after the set-up, so that the single error counted below must come from the refused
    // load.
    support::LogCapture log;
    w->LoadScene("Nowhere");
    // With nothing pending, this call and the next frame have to leave scene A standing and must
    // not log the error again.
    w->SwitchScene();
    w.Frames(1);
    const std::vector<std::string> errors = log.Texts(engine::LogLevel::Error);
    EXPECT_EQ(w->ActiveScene(), "A");
    EXPECT_NE(w->FindActive("a"), nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Nowhere"), std::string::npos);
}

// ---------------------------------------------------------------- objects and lifecycle

std::vector<std::string> Names(const std::vector<std::unique_ptr<Object>>& list) {
    std::vector<std::string> names;
    // Keeps the order of the list, so comparing the names also compares the order of siblings.
    for (const auto& o : list) names.push_back(o->name);
    return names;
}

TEST(EngineObjectTest, BringToFrontMovesAnObjectAfterItsSiblingsOnly) {
    World w;
    Object* a = w->CreateObject("a");
    Object* b = w->CreateObject("b");
    w->CreateObject("c");
    Object* x = w->CreateObject("x", b);
    w->CreateObject("y", b);
    w->BringToFront(*a);
    EXPECT_EQ(Names(w->Roots()), (std::vector<std::string>{"b", "c", "a"}));
    // The move stays among the children of b: x passes y, while the order of the roots, checked
    // again below, is unchanged.
    w->BringToFront(*x);
    EXPECT_EQ(Names(b->Children()), (std::vector<std::string>{"y", "x"}));
    EXPECT_EQ(Names(w->Roots()), (std::vector<std::string>{"b", "c", "a"}));
    w->BringToFront(*a);  // already in front
    EXPECT_EQ(Names(w->Roots()), (std::vector<std::string>{"b", "c", "a"}));
}

TEST(EngineObjectTest, ReparentingMovesTheObjectBetweenTheRootsAndAParent) {
    World w;
    Object* a = w->CreateObject("a");
    Object* b = w->CreateObject("b");
    a->SetParent(b, false);
    EXPECT_EQ(a->Parent(), b);
    EXPECT_EQ(Names(w->Roots()), (std::vector<std::string>{"b"}));
    EXPECT_EQ(Names(b->Children()), (std::vector<std::string>{"a"}));
    a->SetParent(nullptr, false);
    EXPECT_EQ(a->Parent(), nullptr);
    // Coming back appends the object at the end of the roots. It does not regain its old place, so
    // the order is b, a and no longer a, b.
    EXPECT_EQ(Names(w->Roots()), (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(b->Children().empty());
}

TEST(EngineCanvasTest, AnEngineWithoutACanvasIsRefused) {
    engine::EngineOptions options;
    EXPECT_THROW(engine::Engine(std::make_unique<engine::HeadlessPlatform>(), std::move(options)),
                 std::invalid_argument);
    // The constructor threw, so no destructor will run; the half-made engine must not stay
    // registered as the current one, or the World below would meet a leftover.
    EXPECT_FALSE(engine::Engine::Exists());
    World w;  // and the next engine starts as usual
    EXPECT_EQ(w->Canvas(), support::CANVAS);
}

TEST(EngineObjectTest, DestroyIsDeferredButRefsReadNullAtOnce) {
    std::vector<std::string> log;
    World w;
    Object* victim = w->CreateObject("victim");
    victim->AddComponent<Recorder>(&log, "victim");
    Ref<Object> victimRef(victim);
    // A Ref to a component has to turn null together with the Ref to its object, although only the
    // object is passed to Destroy.
    Ref<Recorder> componentRef(victim->GetComponent<Recorder>());

    // These facts hold only between Destroy and the end of the frame, so the callback records them
    // there and the test checks them once the frame is over.
    struct Seen {
        bool refNull = false, inTree = false, marked = false, destroyedYet = false;
    } seen;
    auto* killer = w->CreateObject("killer")->AddComponent<Hook>();
    killer->onUpdate = [&](Hook&) {
        if (engine::Engine::Get().FrameCount() != 2) return;
        engine::Engine::Get().Destroy(victim);
        seen.refNull = !victimRef && !componentRef;
        seen.inTree = InTree(engine::Engine::Get().Roots(), victim);
        // The pointer can still be followed here because the memory is kept until the frame ends.
        // After that the test only compares its address.
        seen.marked = victim->IsDestroyed();
        seen.destroyedYet = std::find(log.begin(), log.end(), "victim.OnDestroy") != log.end();
    };
    w.Frames(1);
    // Frame 1 has logged Awake, OnEnable, Start and an Update; without them the last comparison
    // covers frame 2 alone.
    log.clear();
    w.Frames(1);
    EXPECT_TRUE(seen.refNull);
    EXPECT_TRUE(seen.inTree) << "the object left the tree before the end of the frame";
    EXPECT_TRUE(seen.marked);
    EXPECT_FALSE(seen.destroyedYet) << "OnDestroy ran inside Destroy";
    EXPECT_FALSE(InTree(w->Roots(), victim));
    EXPECT_EQ(w->FindActive("victim"), nullptr);
    // The victim was created before the killer: it had its Update this frame, then went.
    EXPECT_EQ(log, (std::vector<std::string>{"victim.Update", "victim.OnDisable", "victim.OnDestroy"}));
}

TEST(EngineObjectTest, DestroyedObjectGetsNoMoreUpdates) {
    std::vector<std::string> log;
    World w;
    // Created before the victim, the reverse of the test above, so in frame 2 the killer updates
    // first. The victim's Update of that frame must then be skipped, which leaves just the one
    // from frame 1.
    auto* killer = w->CreateObject("killer")->AddComponent<Hook>();
    Object* victim = w->CreateObject("victim");
    victim->AddComponent<Recorder>(&log, "");
    killer->onUpdate = [victim](Hook&) {
        if (engine::Engine::Get().FrameCount() == 2) engine::Engine::Get().Destroy(victim);
    };
    w.Frames(3);
    EXPECT_EQ(log, (std::vector<std::string>{"Awake", "OnEnable", "Start", "Update", "OnDisable", "OnDestroy"}));
}

TEST(EngineObjectTest, OnDestroyRunsChildrenFirst) {
    std::vector<std::string> log;
    World w;
    // The tree is p with children c1 and c2, and g under c1.
    Object* p = w->CreateObject("p");
    Object* c1 = w->CreateObject("c1", p);
    Object* g = w->CreateObject("g", c1);
    Object* c2 = w->CreateObject("c2", p);
    p->AddComponent<Recorder>(&log, "p");
    c1->AddComponent<Recorder>(&log, "c1");
    g->AddComponent<Recorder>(&log, "g");
    c2->AddComponent<Recorder>(&log, "c2");
    log.clear();
    w->Destroy(p);
    // Only OnDestroy matters here. Hooks that Destroy runs at once, such as OnDisable, are
    // dropped, and anything left would be an OnDestroy that came before the end of the frame.
    std::erase_if(log, [](const std::string& s) { return s.find("OnDestroy") == std::string::npos; });
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(InTree(w->Roots(), g));
    w.Frames(1);
    // Depth first with the parent last: g goes before c1, that whole branch before c2, and p at
    // the end.
    EXPECT_EQ(log, (std::vector<std::string>{"g.OnDestroy", "c1.OnDestroy", "c2.OnDestroy", "p.OnDestroy"}));
    EXPECT_TRUE(w->Roots().empty());
}

TEST(EngineObjectTest, DelayedDestroyWaitsScaledTime) {
    World w;
    Object* o = w->CreateObject("o");
    Ref<Object> ref(o);
    w->Destroy(o, 0.5f);
    // Between 0.467 and 0.533 s the object must disappear; the margin of two frames absorbs the
    // rounding of summed steps.
    w.RunUntil(0.5 - 2.0 / 60.0);
    EXPECT_TRUE(ref);
    w.RunUntil(0.5 + 2.0 / 60.0);
    EXPECT_FALSE(ref);
}

TEST(EngineObjectTest, FindObjectOfTypeSkipsInactiveDisabledAndDestroyed) {
    World w;
    // The markers that must be skipped are all created before the live one, so a search that
    // forgot one of the conditions would meet the wrong marker first.
    Object* inactive = w->CreateObject("inactive");
    inactive->AddComponent<Marker>();
    inactive->SetActive(false);
    Object* hiddenParent = w->CreateObject("hiddenParent");
    w->CreateObject("underHidden", hiddenParent)->AddComponent<Marker>();
    hiddenParent->SetActive(false);
    Object* disabled = w->CreateObject("disabled");
    // Switches off the behaviour alone; its object stays active, which makes this a different
    // condition from the two above.
    disabled->AddComponent<Marker>()->SetEnabled(false);
    Object* dying = w->CreateObject("dying");
    dying->AddComponent<Marker>();
    w->Destroy(dying);  // still in the tree until the frame ends
    Object* live = w->CreateObject("live");
    auto* found = live->AddComponent<Marker>();

    EXPECT_EQ(w->FindObjectOfType<Marker>(), found);
    EXPECT_EQ(w->FindObjectsOfType<Marker>(), (std::vector<Marker*>{found}));
    // Hides the last findable marker, so the search has to answer null. Switching the first object
    // on again then makes its marker the only match.
    live->SetActive(false);
    EXPECT_EQ(w->FindObjectOfType<Marker>(), nullptr);
    inactive->SetActive(true);
    EXPECT_EQ(w->FindObjectOfType<Marker>(), inactive->GetComponent<Marker>());
}

TEST(EngineLifecycleTest, HooksComeInOrder) {
    std::vector<std::string> log;
    World w;
    Object* o = w->CreateObject("o");
    o->AddComponent<Recorder>(&log, "");
    // AddComponent itself runs these two on an active object, before any frame.
    EXPECT_EQ(log, (std::vector<std::string>{"Awake", "OnEnable"}));
    w.Frames(2);
    o->SetActive(false);
    w.Frames(1);
    // Switching on and then destroying gives a second OnEnable followed by a last OnDisable,
    // without an Update between them as no frame runs. Neither Awake nor Start comes a second
    // time.
    o->SetActive(true);
    w->Destroy(o);
    w.Frames(2);
    EXPECT_EQ(log, (std::vector<std::string>{"Awake", "OnEnable", "Start", "Update", "Update", "OnDisable", "OnEnable",
                                             "OnDisable", "OnDestroy"}));
}

TEST(EngineLifecycleTest, ComponentOfAnInactiveObjectAwakesOnFirstActivation) {
    std::vector<std::string> log;
    World w;
    Object* parent = w->CreateObject("parent");
    Object* o = w->CreateObject("o", parent);
    parent->SetActive(false);
    // The object is not switched off itself, but its parent is, and that is enough to hold back
    // Awake as well as the later hooks.
    o->AddComponent<Recorder>(&log, "");
    w.Frames(2);
    EXPECT_TRUE(log.empty());
    parent->SetActive(true);
    EXPECT_EQ(log, (std::vector<std::string>{"Awake", "OnEnable"}));
    // Off and on again before any frame: OnDisable and OnEnable repeat, Awake does not, and the
    // Start still owed comes in the next frame just once.
    parent->SetActive(false);
    parent->SetActive(true);
    w.Frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"Awake", "OnEnable", "OnDisable", "OnEnable", "Start", "Update"}));
}

TEST(EngineLifecycleTest, BehaviourMadeDuringUpdateStartsNextFrame) {
    std::vector<std::string> log;
    World w;
    auto* maker = w->CreateObject("maker")->AddComponent<Hook>();
    maker->onUpdate = [&log](Hook& self) {
        // Awake and OnEnable run inside this call, in the middle of frame 1. Start and the first
        // Update wait for frame 2, so the new behaviour does not join a pass that is already under
        // way.
        if (engine::Engine::Get().FrameCount() == 1) self.GetObject()->AddComponent<Recorder>(&log, "");
    };
    w.Frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"Awake", "OnEnable"}));
    w.Frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"Awake", "OnEnable", "Start", "Update"}));
}

// ---------------------------------------------------------------- tweens

engine::TweenSpec ScaleTo(float to, float duration, int loops, std::function<void()> done = {}) {
    // Scales both axes alike and linearly. A loops value of 0 plays once and then calls done, if
    // there is one.
    return engine::TweenSpec{engine::TweenProperty::Scale, {to, to}, duration,
                             engine::Ease::Linear,         loops,    std::move(done)};
}

TEST(EngineTweenTest, ScaleReachesTheTargetAndCallsBackOnce) {
    World w;
    Object* o = w->CreateObject("o");
    int calls = 0;
    w->StartTween(o, ScaleTo(2.0f, 0.5f, 0, [&calls] { ++calls; }));
    w.RunUntil(0.25);
    // Half of the 0.5 s has passed, so the scale is halfway from 1 to 2. One frame changes it by
    // 1/30 = 0.033, and the tolerance of 0.02 is a little over half of that.
    EXPECT_NEAR(o->scale.x, 1.5f, 0.02f);
    EXPECT_EQ(calls, 0);
    w.RunUntil(0.5 + 2.0 / 60.0);
    // An exact comparison: the tween must set its target at the end and not stop at the last
    // interpolated value.
    EXPECT_EQ(o->scale, (engine::Vec2{2.0f, 2.0f}));
    EXPECT_EQ(calls, 1);
    w.Frames(60);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(w->ActiveTweens(), 0u);
}

TEST(EngineTweenTest, LoopingTweenGoesBackAndForthForever) {
    World w;
    Object* o = w->CreateObject("o");
    o->position = {10.0f, 0.0f};
    int calls = 0;
    // A loops value of -1 repeats without end. Only y differs from the starting position, so x
    // must hold at exactly 10 throughout.
    w->StartTween(
        o, engine::TweenSpec{
               engine::TweenProperty::Position, {10.0f, 40.0f}, 0.5f, engine::Ease::Linear, -1, [&calls] { ++calls; }});
    // Each leg takes half a second: y is 40 after 0.5 s, back at 0 after 1.0 s, at 40 after 1.5 s.
    // A frame moves it by 40/30 = 1.33, so a turn that is one frame off fails the tolerance of
    // 0.1.
    const float expected[] = {40.0f, 0.0f, 40.0f, 0.0f, 40.0f};
    for (int i = 0; i < 5; ++i) {
        w.RunUntil(0.5 * (i + 1));
        EXPECT_NEAR(o->position.y, expected[i], 0.1f) << "after " << (i + 1) << " half seconds";
        EXPECT_EQ(o->position.x, 10.0f);
    }
    // An endless tween does not finish at its turning points, so it makes no callback and stays
    // counted as active.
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
    // Both tweens had about ten frames to go when the parent was destroyed; thirty frames run well
    // past that, so a surviving tween would have called back.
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
    // Starts from wherever the first tween has got to after five frames. The old one is dropped
    // without its callback, and the 60 frames below outlast both durations, so it would show if it
    // were still running.
    w->StartTween(o, ScaleTo(0.5f, 0.5f, 0, [&second] { ++second; }));
    w.Frames(60);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(o->scale, (engine::Vec2{0.5f, 0.5f}));
}

// ---------------------------------------------------------------- input

struct KeyState {
    bool down, held, up;
    bool operator==(const KeyState&) const = default;
};

// GoogleTest finds this overload through the argument's namespace and uses it to print readable
// values when a comparison fails.
void PrintTo(const KeyState& k, std::ostream* os) {
    *os << "{down " << k.down << ", held " << k.held << ", up " << k.up << "}";
}

class KeyProbe : public engine::Behaviour {
public:
    std::vector<KeyState> seen;

protected:
    void Update() override {
        const engine::Input& in = engine::Engine::Get().GetInput();
        // Adds one entry per frame. Edges last for a single frame, so they have to be sampled in
        // Update; reading them after the frame could miss them.
        seen.push_back(
            {in.GetKeyDown(engine::Key::Left), in.GetKey(engine::Key::Left), in.GetKeyUp(engine::Key::Left)});
    }
};

// One entry for each of five frames: idle, pressed, held, released, idle. Down comes together with
// held, while in the frame of the release held is already false.
const std::vector<KeyState> PRESS_HOLD_RELEASE = {
    {false, false, false}, {true, true, false}, {false, true, false}, {false, false, true}, {false, false, false}};

TEST(EngineInputTest, KeyEdgesFromDirectInputBetweenFrames) {
    World w;
    auto* probe = w->CreateObject("probe")->AddComponent<KeyProbe>();
    w.Frames(1);
    w->GetInput().Press(engine::Key::Left);
    w.Frames(2);
    w->GetInput().Release(engine::Key::Left);
    w.Frames(2);
    EXPECT_EQ(probe->seen, PRESS_HOLD_RELEASE);
}

TEST(EngineInputTest, KeyEdgesFromQueuedEvents) {
    World w;
    auto* probe = w->CreateObject("probe")->AddComponent<KeyProbe>();
    engine::Engine& e = *w;
    w.Frames(1);
    // Queued after frame 1, the event has to be applied before the updates of frame 2, or the down
    // edge would arrive one entry late. This is why both routes can share the same expected list.
    e.QueueEvent([&e] { e.GetInput().Press(engine::Key::Left); });
    w.Frames(2);
    e.QueueEvent([&e] { e.GetInput().Release(engine::Key::Left); });
    w.Frames(2);
    EXPECT_EQ(probe->seen, PRESS_HOLD_RELEASE);
}

TEST(EngineInputTest, KeyNamesMapBothWays) {
    EXPECT_EQ(engine::KeyFromName("Space"), engine::Key::Space);
    EXPECT_EQ(engine::KeyFromName("Escape"), engine::Key::Escape);
    // The lookup is case-sensitive, and an unknown name gives nullopt rather than some default
    // key.
    EXPECT_EQ(engine::KeyFromName("space"), std::nullopt);
    EXPECT_EQ(engine::KeyFromName("Enter"), std::nullopt);
}

// ---------------------------------------------------------------- buttons and pointer

struct Clicks {
    // The order of the fields matters to the tests: Clicks{1, 1, 0} is a press and a release
    // without a click.
    int press = 0, release = 0, click = 0;
    bool operator==(const Clicks&) const = default;
};

void PrintTo(const Clicks& c, std::ostream* os) {
    *os << "{press " << c.press << ", release " << c.release << ", click " << c.click << "}";
}

// A 200x100 button in the middle of the canvas.
engine::Button* MakeButton(engine::Engine& e, Clicks& clicks) {
    Object* o = e.CreateObject("btn");
    // Centred on (360, 640), the button spans x from 260 to 460 and y from 590 to 690 in canvas
    // points.
    o->size = {200.0f, 100.0f};
    o->AddComponent<engine::Image>();
    auto* b = o->AddComponent<engine::Button>();
    // The handlers hold a reference to the caller's counters, which must therefore outlive the
    // button. Switching off a held button also fires onRelease, so a late call is possible.
    b->onPress.push_back([&clicks] { ++clicks.press; });
    b->onRelease.push_back([&clicks] { ++clicks.release; });
    b->onClick.push_back([&clicks] { ++clicks.click; });
    return b;
}

// The pointer calls take screen pixels, with y running downward, while the tests think in canvas
// points.
engine::Vec2 ToScreen(engine::Engine& e, engine::Vec2 canvas) { return e.CanvasToScreen().Apply(canvas); }

TEST(EngineButtonTest, ClickIsPressAndReleaseOverTheButton) {
    Clicks clicks;
    World w;
    engine::Button* b = MakeButton(*w, clicks);
    w->PressButton(*b);
    EXPECT_TRUE(b->Pressed());
    EXPECT_EQ(clicks, (Clicks{1, 0, 0}));
    // The flag tells whether the release happens over the button: true adds a release and a click,
    // false a release only. The second round below thus brings the counts to 2, 2 and 1.
    w->ReleaseButton(*b, true);
    EXPECT_EQ(clicks, (Clicks{1, 1, 1}));
    w->PressButton(*b);
    w->ReleaseButton(*b, false);
    EXPECT_EQ(clicks, (Clicks{2, 2, 1}));
    EXPECT_EQ(w->FindButton("btn"), b);
}

struct PointerCase {
    const char* what;
    engine::Vec2 down;  // canvas points
    engine::Vec2 up;
    Clicks expected;
};

class EnginePointer : public ::testing::TestWithParam<PointerCase> {};

TEST_P(EnginePointer, PointerOnScreenPixels) {
    const PointerCase& c = GetParam();
    Clicks clicks;
    World w;
    MakeButton(*w, clicks);
    const engine::Vec2 down = ToScreen(*w, c.down), up = ToScreen(*w, c.up);
    w->PointerDown(down.x, down.y);
    // Leaves a frame between down and up, so the press has to be remembered from one frame to the
    // next.
    w.Frames(1);
    w->PointerUp(up.x, up.y);
    EXPECT_EQ(clicks, c.expected) << c.what;
}

// A click needs both ends on the button but not at the same point: the second case goes from near
// one corner to near the opposite one. A slide off still gives the release that the press is owed,
// and a press begun outside gives nothing at all. The last two cases lie 2 points beyond the edges
// at x = 460 and y = 690.
INSTANTIATE_TEST_SUITE_P(
    Engine, EnginePointer,
    ::testing::Values(PointerCase{"down and up on the button", {360, 640}, {360, 640}, {1, 1, 1}},
                      PointerCase{"up elsewhere on the button", {270, 600}, {450, 680}, {1, 1, 1}},
                      PointerCase{"slide off before release", {360, 640}, {360, 900}, {1, 1, 0}},
                      PointerCase{"down outside, up on it", {360, 900}, {360, 640}, {0, 0, 0}},
                      PointerCase{"just outside the right edge", {462, 640}, {462, 640}, {0, 0, 0}},
                      PointerCase{"just outside the top edge", {360, 692}, {360, 692}, {0, 0, 0}}));

TEST(EngineButtonTest, NonInteractableButtonDoesNothing) {
    Clicks clicks;
    World w;
    engine::Button* b = MakeButton(*w, clicks);
    // Must block both routes, the direct calls and the pointer, and also hides the button from
    // FindButton.
    b->SetInteractable(false);
    w->PressButton(*b);
    w->ReleaseButton(*b, true);
    const engine::Vec2 p = ToScreen(*w, {360, 640});
    w->PointerDown(p.x, p.y);
    w->PointerUp(p.x, p.y);
    EXPECT_EQ(clicks, (Clicks{}));
    EXPECT_FALSE(b->Pressed());
    EXPECT_EQ(w->FindButton("btn"), nullptr);
}

TEST(EngineButtonTest, InactiveButtonDoesNothing) {
    Clicks clicks;
    World w;
    engine::Button* b = MakeButton(*w, clicks);
    b->GetObject()->SetActive(false);
    const engine::Vec2 p = ToScreen(*w, {360, 640});
    w->PointerDown(p.x, p.y);
    w->PointerUp(p.x, p.y);
    // The direct calls do not go through a hit test, so the button has to check for itself that
    // its object is active.
    w->PressButton(*b);
    w->ReleaseButton(*b, true);
    EXPECT_EQ(clicks, (Clicks{}));
}

TEST(EngineButtonTest, ButtonDeactivatedWhileHeldIsReleasedWithoutClick) {
    Clicks clicks;
    World w;
    engine::Button* b = MakeButton(*w, clicks);
    const engine::Vec2 p = ToScreen(*w, {360, 640});
    w->PointerDown(p.x, p.y);
    // Releases the held button at once, without waiting for a frame. The press is then settled,
    // and the later PointerUp must not release it a second time.
    b->GetObject()->SetActive(false);
    EXPECT_EQ(clicks, (Clicks{1, 1, 0}));
    w->PointerUp(p.x, p.y);
    EXPECT_EQ(clicks, (Clicks{1, 1, 0}));
}

// Counts the clicks and the sums handed to it.
class Counter : public engine::Behaviour {
public:
    int clicks = 0;
    int total = 0;
    void Click() { ++clicks; }
    // Adds the length of the text as well, so the total is right only if both arguments arrive: 40
    // and "ab" give 42.
    void Add(int amount, const std::string& why) { total += amount + static_cast<int>(why.size()); }
};

TEST(EngineButtonTest, ClickBoundToABehaviourStopsWhenTheBehaviourGoes) {
    Clicks clicks;
    World w;
    engine::Button* b = MakeButton(*w, clicks);
    auto* counter = w->CreateObject("counter")->AddComponent<Counter>();
    b->OnClick(counter, &Counter::Click);
    w->PressButton(*b);
    w->ReleaseButton(*b, true);
    EXPECT_EQ(counter->clicks, 1);
    w->PressButton(*b);
    w->ReleaseButton(*b, false);
    EXPECT_EQ(counter->clicks, 1);

    // The button stays alive and its other handlers keep working, so the third round still counts
    // for them: 3 presses, 3 releases and 2 clicks, while the counter stays at 1.
    w->Destroy(counter->GetObject());
    w->PressButton(*b);
    w->ReleaseButton(*b, true);  // the handler is still listed and must not reach the gone behaviour
    EXPECT_EQ(counter->clicks, 1);  // destroyed, but freed only at the end of the frame
    EXPECT_EQ(clicks, (Clicks{3, 3, 2}));
}

TEST(EngineRefTest, BindPassesTheArgumentsOnWhileTheTargetLives) {
    World w;
    auto* counter = w->CreateObject("counter")->AddComponent<Counter>();
    const std::function<void(int, const std::string&)> add = engine::Bind(counter, &Counter::Add);
    add(40, "ab");
    EXPECT_EQ(counter->total, 42);
    counter->SetEnabled(false);
    add(1, "");  // disabled is not gone
    EXPECT_EQ(counter->total, 43);
    w->Destroy(counter->GetObject());
    add(100, "gone");  // a no-op, not a crash
    EXPECT_EQ(counter->total, 43);  // destroyed, but freed only at the end of the frame
    w.Frames(1);
    // By now the object's memory has been released, so the counter cannot be read any more; the
    // call must find its target gone without following the old pointer.
    add(100, "gone");
}

// Blocking is the one case where the overlay takes the pointer; the others each change a single
// condition that lets it through to the button.
enum class Overlay { Blocking, NotARaycastTarget, Inactive, Underneath };

class EngineOverlay : public ::testing::TestWithParam<Overlay> {};

TEST_P(EngineOverlay, DimOverlayOnTopBlocksClicks) {
    Clicks clicks;
    World w;
    Object* under = nullptr;
    // Creation order decides what lies on top. Made before the button, the overlay ends up beneath
    // it; in the other cases it is made afterwards and covers it.
    if (GetParam() == Overlay::Underneath) under = w->CreateObject("dim");
    MakeButton(*w, clicks);
    Object* dim = under ? under : w->CreateObject("dim");
    dim->size = support::CANVAS;
    auto* image = dim->AddComponent<engine::Image>();
    // Partly see-through on purpose: an image takes the pointer even though the button shows
    // through it.
    image->color = engine::Color{0.0f, 0.0f, 0.0f, 0.6f};
    if (GetParam() == Overlay::NotARaycastTarget) image->raycastTarget = false;
    if (GetParam() == Overlay::Inactive) dim->SetActive(false);

    const engine::Vec2 p = ToScreen(*w, {360, 640});
    w->PointerDown(p.x, p.y);
    w->PointerUp(p.x, p.y);
    const bool blocked = GetParam() == Overlay::Blocking;
    EXPECT_EQ(clicks, (blocked ? Clicks{} : Clicks{1, 1, 1}));
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineOverlay,
                         ::testing::Values(Overlay::Blocking, Overlay::NotARaycastTarget, Overlay::Inactive,
                                           Overlay::Underneath));

struct CanvasCase {
    engine::ScreenSize screen;
    float match;  // below 0: the engine's own rule
    engine::Vec2 canvasPoint;
    engine::Vec2 screenPoint;
};

class EngineCanvas : public ::testing::TestWithParam<CanvasCase> {};

TEST_P(EngineCanvas, CanvasToScreenLetterboxes) {
    const CanvasCase& c = GetParam();
    World w(c.screen);
    w->SetCanvasMatch(c.match);
    const engine::Vec2 s = ToScreen(*w, c.canvasPoint);
    EXPECT_NEAR(s.x, c.screenPoint.x, 0.01f);
    EXPECT_NEAR(s.y, c.screenPoint.y, 0.01f);
    // Going back through the inverse must return the canvas point, since pointer positions need
    // the opposite direction.
    const engine::Vec2 back = w->CanvasToScreen().Inverse().Apply(s);
    EXPECT_NEAR(back.x, c.canvasPoint.x, 0.01f);
    EXPECT_NEAR(back.y, c.canvasPoint.y, 0.01f);
}

// On 450x800 the scale is 450/720 = 800/1280 = 0.625, so there are no bars. On 900x800 the picture
// is 450 wide and starts at (900 - 450) / 2 = 225. On 450x1000 it is 800 high, which leaves 100
// above and below, so the canvas bottom lands at 900. On 1440x1280 with match 0 the scale is 2 and
// the height 2560; the centre stays at 640, and the bottom falls at 640 + 1280 = 1920, off the
// screen.
INSTANTIATE_TEST_SUITE_P(
    Engine, EngineCanvas,
    ::testing::Values(
        // The reference shape fills the screen; y turns downward.
        CanvasCase{{450, 800}, -1.0f, {0, 0}, {0, 800}}, CanvasCase{{450, 800}, -1.0f, {720, 1280}, {450, 0}},
        CanvasCase{{720, 1280}, 0.0f, {100, 200}, {100, 1080}},
        // Wider: follows the height, bars left and right.
        CanvasCase{{900, 800}, -1.0f, {0, 0}, {225, 800}}, CanvasCase{{900, 800}, 1.0f, {720, 1280}, {675, 0}},
        // Taller: follows the width, bars above and below.
        CanvasCase{{450, 1000}, -1.0f, {0, 0}, {0, 900}}, CanvasCase{{450, 1000}, 0.0f, {720, 1280}, {450, 100}},
        // Following the width on a wider screen crops the top and bottom.
        CanvasCase{{1440, 1280}, 0.0f, {360, 640}, {720, 640}},
        CanvasCase{{1440, 1280}, 0.0f, {0, 0}, {0, 640 + 1280}}));

// ---------------------------------------------------------------- random and time

TEST(EngineRandomTest, SameSeedSameDraws) {
    auto draws = [](uint32_t seed) {
        // A fresh engine for each call, gone again on return, so the draws depend on the seed
        // alone and not on earlier use.
        World w({450, 800}, seed);
        std::vector<int> out;
        for (int i = 0; i < 200; ++i) out.push_back(w->RandomRange(0, 1000));
        return out;
    };
    const auto a = draws(42);
    EXPECT_EQ(a, draws(42));
    // With 200 draws from 1000 values, two different sequences agreeing by chance can be ruled
    // out.
    EXPECT_NE(a, draws(43));
}

struct RangeCase {
    int min;
    int maxExclusive;
};

class EngineRandomRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(EngineRandomRange, DrawsCoverTheWholeRangeAndNothingElse) {
    const RangeCase c = GetParam();
    World w({450, 800}, 7);
    std::set<int> seen;
    // The widest case has 100 values. The chance that 2000 even draws miss a given one is 0.99 to
    // the power 2000, about 2 in a billion, and the fixed seed makes the result repeatable.
    for (int i = 0; i < 2000; ++i) {
        const int v = w->RandomRange(c.min, c.maxExclusive);
        ASSERT_GE(v, c.min);
        ASSERT_LT(v, c.maxExclusive);
        seen.insert(v);
    }
    // Together with the bounds above, the count proves full coverage: the range from -3 to 4 must
    // yield exactly 7 values, including the minimum but not the maximum.
    EXPECT_EQ(seen.size(), static_cast<size_t>(c.maxExclusive - c.min));
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineRandomRange,
                         ::testing::Values(RangeCase{0, 1}, RangeCase{0, 2}, RangeCase{0, 7}, RangeCase{-3, 4},
                                           RangeCase{10, 110}));

TEST(EngineRandomTest, ExtremeAndEmptyRanges) {
    World w;
    // An empty range returns its minimum, and so does a reversed one.
    EXPECT_EQ(w->RandomRange(5, 5), 5);
    EXPECT_EQ(w->RandomRange(5, 2), 5);
    bool negative = false, positive = false;
    for (int i = 0; i < 200; ++i) {
        // The width, INT_MAX - INT_MIN, does not fit an int, so arithmetic in int would overflow.
        // Seeing both signs shows that the draws are not squeezed into one half.
        const int v = w->RandomRange(INT_MIN, INT_MAX);
        ASSERT_LT(v, INT_MAX);
        negative = negative || v < 0;
        positive = positive || v > 0;
    }
    EXPECT_TRUE(negative);
    EXPECT_TRUE(positive);
}

TEST(EngineTimeTest, HeadlessClockAdvancesOneSixtiethPerFrame) {
    World w;
    const double start = engine::HeadlessPlatform::START_CLOCK;
    EXPECT_DOUBLE_EQ(w->ClockNow(), start);
    for (int i = 1; i <= 120; ++i) {
        w.Frames(1);
        // Compares with the start and not with the previous frame, so small errors that add up
        // over the 120 frames would show.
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
    // At half speed a frame gives 0.5/60 = 0.0083 s of game time, while the unscaled step stays at
    // 1/60 = 0.0167 s.
    EXPECT_NEAR(w->DeltaTime(), 0.5f / 60.0f, 1e-7f);
    EXPECT_NEAR(w->UnscaledDeltaTime(), 1.0f / 60.0f, 1e-7f);
    {
        support::LogCapture refused;
        // A negative scale is refused as a whole: the earlier 0.5 stays, and the value is not
        // clamped to 0.
        w->SetTimeScale(-2.0f);
    }
    EXPECT_EQ(w->TimeScale(), 0.5f);
    w->SetTimeScale(1.0f);

    // A long stall counts as one clamped step of game time; the wall clock keeps the truth.
    const double clock = w->ClockNow();
    const double time = w->Time();
    // Moves the clock without running a frame. The next frame adds its own step, so the clock
    // gains 10 + 1/60 s while game time gains only MAX_DELTA.
    w.platform->Advance(10.0);
    w.Frames(1);
    EXPECT_FLOAT_EQ(w->DeltaTime(), engine::Engine::MAX_DELTA);
    EXPECT_NEAR(w->Time() - time, engine::Engine::MAX_DELTA, 1e-6);
    EXPECT_NEAR(w->ClockNow() - clock, 10.0 + 1.0 / 60.0, 1e-6);
}

}  // namespace
