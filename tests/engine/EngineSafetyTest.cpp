// Orders of calls that scenes make and the offline game never did: each case
// here once corrupted memory, looped forever or lost input.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/Audio.h"
#include "engine/Button.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Routine.h"
#include "tests/support/LogCapture.h"
#include "tests/support/World.h"

namespace {

using engine::Object;
using engine::Ref;
using support::World;

// Every hook calls the test's function for it, when there is one.
class Probe : public engine::Behaviour {
public:
    std::function<void(Probe&)> awake, onEnable, start, update, onDisable, onDestroy;
    int updates = 0;
    int destroys = 0;

protected:
    void Awake() override { Call(awake); }
    void OnEnable() override { Call(onEnable); }
    void Start() override { Call(start); }
    void Update() override {
        // Counted before the callback, so a callback that reads the counter already sees the call
        // it is part of.
        ++updates;
        Call(update);
    }
    void OnDisable() override { Call(onDisable); }
    void OnDestroy() override {
        ++destroys;
        Call(onDestroy);
    }

private:
    void Call(const std::function<void(Probe&)>& f) {
        // Calling an empty std::function throws std::bad_function_call, so hooks the test left
        // unset are skipped.
        if (f) f(*this);
    }
};

engine::Engine& E() { return engine::Engine::Get(); }

// ---------------------------------------------------------------- 1

TEST(EngineSafetyTest, OnDisableThatDestroysItsOwnObjectDestroysItOnce) {
    World w;
    Object* o = w->CreateObject("self");
    auto* p = o->AddComponent<Probe>();
    int destroys = 0;
    // OnDisable runs as part of being destroyed, so this asks for the destruction of an object
    // already on its way out. A second entry for it would mean a second OnDestroy, or a use of
    // freed memory.
    p->onDisable = [](Probe& self) { E().Destroy(self.GetObject()); };
    p->onDestroy = [&destroys](Probe&) { ++destroys; };
    // Lets the component start before it is destroyed, so that the disable hook has something to
    // undo.
    w.Frames(1);
    w->Destroy(o);
    // One frame more than the removal needs, so that a repeated destruction left over for the next
    // frame would be counted too.
    w.Frames(2);
    EXPECT_EQ(destroys, 1);
    EXPECT_TRUE(w->Roots().empty());
}

// ---------------------------------------------------------------- 2

// Each way of putting something new under a dying object; none of it may live on.
struct UnderDyingCase {
    const char* what;
    // Runs with a parent that has just been destroyed; returns the thing made.
    std::function<Probe*(Object* dyingParent)> make;
};

class UnderDying : public ::testing::TestWithParam<UnderDyingCase> {};

// The parent is destroyed between frames, so its pointer stays valid until the next frame ends and
// the case can still use it. Whatever the case makes must be gone three frames later, and no root
// may be left over.
TEST_P(UnderDying, IsRefusedAndGoesWithTheParent) {
    World w;
    Object* parent = w->CreateObject("parent");
    w.Frames(1);
    // Starts after the set-up frame, so the count below covers the destruction and the case
    // itself.
    support::LogCapture log;
    w->Destroy(parent);
    Probe* made = GetParam().make(parent);
    Ref<Probe> ref(made);
    w.Frames(3);
    EXPECT_FALSE(ref) << GetParam().what;
    EXPECT_TRUE(w->Roots().empty()) << GetParam().what;
    // A case that returns null has been refused openly. One that hands back a component must at
    // least have logged an error.
    if (made) {
        EXPECT_GE(log.Count(engine::LogLevel::Error), 1) << GetParam().what;
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, UnderDying,
                         ::testing::Values(UnderDyingCase{"create under a destroyed parent",
                                                          [](Object* parent) {
                                                              Object* kid = E().CreateObject("kid", parent);
                                                              // Creation under a dying parent may give null, which
                                                              // is passed on as the result.
                                                              return kid ? kid->AddComponent<Probe>() : nullptr;
                                                          }},
                                           UnderDyingCase{"add a component to a destroyed object",
                                                          [](Object* parent) { return parent->AddComponent<Probe>(); }},
                                           UnderDyingCase{"reparent under a destroyed parent",
                                                          [](Object* parent) {
                                                              Object* other = E().CreateObject("other");
                                                              auto* p = other->AddComponent<Probe>();
                                                              other->SetParent(parent);
                                                              // Refused: it stays where it was, and this test then
                                                              // removes it.
                                                              if (other->Parent() != parent) E().Destroy(other);
                                                              return p;
                                                          }},
                                           UnderDyingCase{
                                               "OnDestroy spawns an effect under its dying parent", [](Object* parent) {
                                                   Object* kid = E().CreateObject("kid", parent);
                                                   auto* p = kid->AddComponent<Probe>();
                                                   // Runs while the parent's subtree is being torn down
                                                   // and tries two additions there: a new sibling
                                                   // beside its own object, and another component on
                                                   // that object.
                                                   p->onDestroy = [](Probe& self) {
                                                       Object* fx =
                                                           E().CreateObject("effect", self.GetObject()->Parent());
                                                       if (fx) fx->AddComponent<Probe>();
                                                       self.GetObject()->AddComponent<Probe>();
                                                   };
                                                   return p;
                                               }}));

// ---------------------------------------------------------------- 3

TEST(EngineSafetyTest, OnDestroyThatChangesTheTreeBeingDestroyedIsSafe) {
    World w;
    Object* keep = w->CreateObject("keep");
    Object* parent = w->CreateObject("parent");
    for (int i = 0; i < 4; ++i) w->CreateObject("kid" + std::to_string(i), parent)->AddComponent<Probe>();
    auto* first = parent->Children()[0]->GetComponent<Probe>();
    // Called in the middle of the parent's destruction. It grows both the parent's list of
    // children and its own object's list of components, then tries to move two siblings out of the
    // dying tree.
    first->onDestroy = [keep](Probe& self) {
        Object* p = self.GetObject()->Parent();
        // Enough additions that the lists being walked would reallocate.
        for (int i = 0; i < 16; ++i) {
            E().CreateObject("late", p);
            self.GetObject()->AddComponent<Probe>();
        }
        // One sibling goes to a living parent and one to the roots, the two places where it could
        // outlive its old parent. The checks at the end allow neither: keep must be the sole root
        // and have no children.
        p->Children()[1]->SetParent(keep);
        p->Children()[2]->SetParent(nullptr);
    };
    w.Frames(1);
    w->Destroy(parent);
    w.Frames(2);
    ASSERT_EQ(w->Roots().size(), 1u);
    EXPECT_EQ(w->Roots()[0].get(), keep);
    EXPECT_TRUE(keep->Children().empty());
}

// ---------------------------------------------------------------- 4

TEST(EngineSafetyTest, ParentingUnderOwnDescendantIsRefused) {
    World w;
    Object* a = w->CreateObject("a");
    Object* b = w->CreateObject("b", a);
    Object* c = w->CreateObject("c", b);
    support::LogCapture log;
    // Accepting this would close the loop a, b, c, a with no root above it, and any walk up the
    // parents would never end. The refusal must leave the chain as it was: a at the root and c
    // still under b.
    a->SetParent(c);
    EXPECT_EQ(a->Parent(), nullptr);
    EXPECT_EQ(c->Parent(), b);
    EXPECT_TRUE(c->ActiveInHierarchy());
    EXPECT_EQ(log.Count(engine::LogLevel::Error), 1);
    // A full frame over the tree shows that walking it still ends.
    w.Frames(1);
}

// ---------------------------------------------------------------- 5

struct StartsOnExit {
    // The behaviour that gets the new routines. In the first test below it is not the one whose
    // routines are being stopped, so it stays able to run them.
    engine::Behaviour* owner;
    // Written from the destructor and from the routines it starts, so the counter must outlive
    // them all.
    int* ran;
    ~StartsOnExit();
};

engine::Routine Quick(int* ran) {
    // Comes before the first wait, so a routine counts as soon as its body begins, even if it is
    // never resumed.
    ++*ran;
    co_await engine::NextFrame{};
}

StartsOnExit::~StartsOnExit() {
    // Many, so that the list of routines reallocates while it is being swept.
    for (int i = 0; i < 32; ++i) owner->StartRoutine(Quick(ran));
    // Changes the object tree and the pending destructions as well, from the same destructor.
    E().Destroy(E().CreateObject("made on exit"));
}

engine::Routine Forever(engine::Behaviour* owner, int* ran) {
    // Lives in the coroutine's frame. The loop below never ends, so the destructor runs when the
    // frame itself is destroyed, by a stop or by the engine's teardown.
    StartsOnExit onExit{owner, ran};
    for (;;) co_await engine::NextFrame{};
}

TEST(EngineSafetyTest, RoutineLocalWhoseDestructorStartsRoutinesIsSafe) {
    World w;
    int ran = 0;
    Object* holder = w->CreateObject("holder");
    auto* owner = holder->AddComponent<Probe>();
    Object* other = w->CreateObject("other");
    auto* killed = other->AddComponent<Probe>();
    for (int i = 0; i < 4; ++i) killed->StartRoutine(Forever(owner, &ran));
    // Brings each routine to its wait, so that its local exists; a routine whose body had not
    // begun would have nothing to destroy.
    w.Frames(1);
    // Ends four routines, and each one's local starts 32 more on owner. All of them must begin,
    // none lost or doubled: 4 * 32 = 128.
    killed->StopAllRoutines();
    w.Frames(2);
    EXPECT_EQ(ran, 4 * 32);
}

// Nothing stops these routines, so they are still waiting when World goes out of scope, and their
// locals ask a closing engine for new routines and objects. Reaching the end is the test; no value
// of ran is demanded, since starts may be refused by then. The counter stands outside the block
// because it is written during that teardown.
TEST(EngineSafetyTest, RoutineLocalsThatStartRoutinesAtTeardownAreSafe) {
    int ran = 0;
    {
        World w;
        auto* owner = w->CreateObject("holder")->AddComponent<Probe>();
        for (int i = 0; i < 4; ++i) owner->StartRoutine(Forever(owner, &ran));
        w.Frames(1);
    }
    SUCCEED();
}

// ---------------------------------------------------------------- 6

// A start-up scene's behaviour: it moves on as soon as it exists.
class LoadsOnAwake : public engine::Behaviour {
protected:
    // Runs inside AddComponent, and so inside the scene's builder. Switching at once would free
    // this component and its object while both are still being set up.
    void Awake() override { E().LoadScene("Home"); }
};

TEST(EngineSafetyTest, StartUpSceneThatLoadsTheNextOnCreationSwitchesAtAFixedPoint) {
    World w;
    // Kept outside the builder so that it can be asked again after the switch, when it must read
    // null.
    Ref<LoadsOnAwake> splash;
    w->RegisterScene("Start", [&splash](engine::Engine& e) {
        splash = e.CreateObject("splash")->AddComponent<LoadsOnAwake>();
        // Still here: the load waits for the end of the frame.
        EXPECT_TRUE(splash);
        EXPECT_EQ(E().ActiveScene(), "Start");
    });
    w->RegisterScene("Home", [](engine::Engine& e) { e.CreateObject("home"); });
    w->LoadScene("Start");
    // LoadScene just notes the request; the active scene is unchanged when it returns.
    EXPECT_EQ(w->ActiveScene(), "");
    // Enough for both switches: Start is built, its splash asks for Home, and Home then replaces
    // it.
    w.Frames(2);
    EXPECT_EQ(w->ActiveScene(), "Home");
    EXPECT_FALSE(splash);
    EXPECT_NE(w->FindActive("home"), nullptr);
}

// Adds one to after straight after asking for the scene and one more when resumed. The first shows
// that the owner survived the call, the second that the routine was not cut off before its next
// frame.
engine::Routine LoadsAScene(engine::Behaviour* self, int* after) {
    E().LoadScene("B");
    // The owner must still exist here.
    if (self->GetObject()->name == "a") ++*after;
    co_await engine::NextFrame{};
    ++*after;
}

// The builder of A starts a routine that asks for B while A is still being built. B has to wait,
// or the object the builder is working on would be freed under it.
TEST(EngineSafetyTest, RoutineStartedByABuilderThatLoadsASceneKeepsItsOwner) {
    World w;
    int after = 0;
    w->RegisterScene("A", [&after](engine::Engine& e) {
        auto* p = e.CreateObject("a")->AddComponent<Probe>();
        p->StartRoutine(LoadsAScene(p, &after));
    });
    w->RegisterScene("B", [](engine::Engine& e) { e.CreateObject("b"); });
    w->LoadScene("A");
    w.Frames(3);
    EXPECT_EQ(after, 2);  // its next frame came before the end of the frame that switched
    EXPECT_EQ(w->ActiveScene(), "B");
}

// ---------------------------------------------------------------- 7

TEST(EngineSafetyTest, RefConvertsOnlyUpward) {
    // These are compile-time facts, tested at run time so that a wrong conversion shows as a
    // failed test. The extra parentheses keep the comma between the template arguments from
    // splitting the macro's argument.
    EXPECT_TRUE((std::is_convertible_v<Ref<engine::Button>, Ref<engine::Behaviour>>));
    EXPECT_FALSE((std::is_convertible_v<Ref<engine::Behaviour>, Ref<engine::Button>>));
    // Image and Button both convert to Behaviour, but neither stands above the other, so there is
    // no conversion across.
    EXPECT_FALSE((std::is_convertible_v<Ref<engine::Image>, Ref<engine::Button>>));
}

// Both refs have the static type Ref<Behaviour>, so the cast has to look at the component itself.
// It keeps the Button and gives a null ref for the Image.
TEST(EngineSafetyTest, RefCastDownwardChecksTheType) {
    World w;
    Object* o = w->CreateObject("o");
    Ref<engine::Behaviour> button(o->AddComponent<engine::Button>());
    Ref<engine::Behaviour> image(o->AddComponent<engine::Image>());
    EXPECT_TRUE(Ref<engine::Button>::Cast(button));
    EXPECT_FALSE(Ref<engine::Button>::Cast(image));
}

TEST(EngineSafetyTest, SwitchingSceneInsideAFrameIsRefusedAndWaits) {
    World w;
    w->RegisterScene("A", [](engine::Engine& e) { e.CreateObject("a"); });
    auto* p = w->CreateObject("switcher")->AddComponent<Probe>();
    p->update = [](Probe& self) {
        // Asks once, in the first frame, so the single error expected below belongs to this one
        // attempt.
        if (E().FrameCount() != 1) return;
        E().LoadScene("A");
        // Refused with an error because the frame is still running, but the request made by
        // LoadScene stays. The end of this same frame carries it out, so A is active after one
        // frame.
        E().SwitchScene();
        EXPECT_TRUE(self.IsActiveAndEnabled());  // not freed under its own Update
    };
    support::LogCapture log;
    w.Frames(1);
    EXPECT_EQ(log.Count(engine::LogLevel::Error), 1);
    EXPECT_EQ(w->ActiveScene(), "A");
}

// ---------------------------------------------------------------- 8

TEST(EngineSafetyTest, PausedSourceIsNotPlayingAndPlayRestartsIt) {
    World w;
    auto clip = std::make_shared<engine::AudioClip>();
    clip->name = "tune";
    clip->samples.assign(2 * engine::AUDIO_RATE, 0);
    auto* s = w->CreateObject("tune")->AddComponent<engine::AudioSource>();
    s->clip = clip;
    s->loop = true;
    s->Play();
    // Moves the position to about 10/60 s. The zero checked at the end can then come from Play
    // starting over, not from a source that never moved or one that resumed where it paused.
    w.Frames(10);
    s->Pause();
    EXPECT_FALSE(s->IsPlaying());
    EXPECT_TRUE(s->IsPaused());
    s->Play();
    EXPECT_TRUE(s->IsPlaying());
    EXPECT_FALSE(s->IsPaused());
    EXPECT_EQ(s->Time(), 0.0f);
}

// ---------------------------------------------------------------- 9

TEST(EngineSafetyTest, StallClampsScaledTimeOnlyAndAudioFollowsTheWallClock) {
    World w;
    auto clip = std::make_shared<engine::AudioClip>();
    clip->name = "long";
    // Made far longer than the stall, so that the clip cannot run out before its position is read.
    clip->samples.assign(2 * engine::AUDIO_RATE * 60, 0);
    auto* s = w->CreateObject("long")->AddComponent<engine::AudioSource>();
    s->clip = clip;
    s->Play();
    w.Frames(1);
    // The next frame adds its own 1/60 s to the 5 s stall, so the unscaled step is 5 + 1/60 s
    // while the scaled one stops at MAX_DELTA. The audio has also played the frame before the
    // stall, hence 5 + 2/60 s.
    w.platform->Advance(5.0);
    w.Frames(1);
    EXPECT_FLOAT_EQ(w->DeltaTime(), engine::Engine::MAX_DELTA);
    EXPECT_NEAR(w->UnscaledDeltaTime(), 5.0 + 1.0 / 60.0, 1e-4);
    EXPECT_NEAR(s->Time(), 5.0 + 2.0 / 60.0, 1e-3);
}

TEST(EngineSafetyTest, TimeScaleRefusesNaNInfinityAndNegatives) {
    World w;
    // A valid value set first shows that a refused one leaves the last good scale in place.
    w->SetTimeScale(0.5f);
    support::LogCapture log;
    // NaN compares false with everything, so a plain test for negative values would let it
    // through; infinity passes such a test as well.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1.0f}) {
        w->SetTimeScale(bad);
        EXPECT_EQ(w->TimeScale(), 0.5f) << bad;
    }
    EXPECT_EQ(log.Count(engine::LogLevel::Error), 3);
    // Zero is the lowest scale accepted, and it must not be refused along with the negatives.
    w->SetTimeScale(0.0f);
    EXPECT_EQ(w->TimeScale(), 0.0f);
}

// ---------------------------------------------------------------- 10

struct Held {
    int press = 0, release = 0, click = 0;
};

// Builds a 100 by 100 button whose three signals count into held. The callbacks keep a reference,
// so held must still exist whenever the button can fire.
engine::Button* Pad(engine::Engine& e, const char* name, engine::Vec2 at, Held& held) {
    Object* o = e.CreateObject(name);
    o->size = {100.0f, 100.0f};
    o->position = at;
    o->AddComponent<engine::Image>();
    auto* b = o->AddComponent<engine::Button>();
    b->onPress.Connect([&held] { ++held.press; });
    b->onRelease.Connect([&held] { ++held.release; });
    b->onClick.Connect([&held] { ++held.click; });
    return b;
}

TEST(EngineSafetyTest, EachFingerHoldsItsOwnButton) {
    World w;
    Held drop, turn;
    engine::Button* fast = Pad(*w, "btnDown", {-200, 0}, drop);
    engine::Button* rotate = Pad(*w, "btnTurn", {200, 0}, turn);
    const engine::Affine m = w->CanvasToScreen();
    // Object positions are measured from the canvas centre, here (360, 640), while pointers arrive
    // in screen coordinates. The button at x = -200 is therefore touched at canvas x = 160, and
    // the other at 560, both mapped through CanvasToScreen.
    const engine::Vec2 a = m.Apply({360 - 200, 640}), b = m.Apply({360 + 200, 640});
    w->PointerDown(1, a.x, a.y);
    w.Frames(1);
    w->PointerDown(2, b.x, b.y);
    w.Frames(1);
    // The second finger lifts first. That must click its own button and leave the one under finger
    // 1 pressed, with no release counted. The checks follow without a frame between, so PointerUp
    // takes effect at once.
    w->PointerUp(2, b.x, b.y);
    EXPECT_TRUE(fast->Pressed());
    EXPECT_EQ(drop.release, 0);
    EXPECT_EQ(turn.click, 1);
    w->PointerUp(1, a.x, a.y);
    EXPECT_FALSE(fast->Pressed());
    EXPECT_EQ(drop.click, 1);
    EXPECT_FALSE(rotate->Pressed());
}

// ---------------------------------------------------------------- 11

class KeyLog : public engine::Behaviour {
public:
    struct Seen {
        bool down, held, up;
    };
    // Gets one entry for each Update, so the index is the frame number less one.
    std::vector<Seen> seen;

protected:
    void Update() override {
        const engine::Input& in = E().GetInput();
        seen.push_back({in.GetKeyDown(engine::Key::Up), in.GetKey(engine::Key::Up), in.GetKeyUp(engine::Key::Up)});
    }
};

TEST(EngineSafetyTest, TapWithinOneFrameActsOnceAndReleasesNextFrame) {
    World w;
    auto* keys = w->CreateObject("keys")->AddComponent<KeyLog>();
    w.Frames(1);
    // Press and release sit in one queued event, so no frame can fall between them. Had the
    // release taken effect at once, the tap could pass without any Update seeing the key held.
    w->QueueEvent([] {
        E().GetInput().Press(engine::Key::Up);
        E().GetInput().Release(engine::Key::Up);
    });
    w.Frames(3);
    // Entry 0 is the frame before the tap. Entry 1 sees the key go down and held, entry 2 sees it
    // come up, and entry 3 sees nothing more. The release is thus put off by one frame, not
    // dropped.
    ASSERT_EQ(keys->seen.size(), 4u);
    EXPECT_TRUE(keys->seen[1].down);
    EXPECT_TRUE(keys->seen[1].held);
    EXPECT_FALSE(keys->seen[1].up);
    EXPECT_FALSE(keys->seen[2].down);
    EXPECT_FALSE(keys->seen[2].held);
    EXPECT_TRUE(keys->seen[2].up);
    EXPECT_FALSE(keys->seen[3].up);
}

}  // namespace
