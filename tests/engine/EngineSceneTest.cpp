/*
 * Checks that a scene change keeps the objects marked as survivors, destroys the rest and happens
 * at a set moment. RegisterScene pairs a name with a builder, LoadScene asks for the change, and
 * the change comes with SwitchScene or at the end of a running frame, when the builder fills the
 * new scene. Behaviours report into locals of the test, which are declared before the World where
 * teardown can still run hooks, since locals die in reverse order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "tests/support/Probes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/World.h"

namespace {

using engine::Object;
using engine::Ref;
using namespace probes;
using support::World;

TEST(EngineSceneTest, LoadKeepsOnlySurvivorsAndDestroysTheRest) {
    std::vector<std::string> log;
    Ref<Object> keep, keepChild, drop, dropChild;
    World w;
    w->RegisterScene("A", [&](engine::Engine& e) {
        Object* k = e.CreateObject("keep");
        Object* kc = e.CreateObject("keepChild", k);
        Object* d = e.CreateObject("drop");
        Object* dc = e.CreateObject("dropChild", d);
        d->AddComponent<Recorder>(&log, "drop");
        dc->AddComponent<Recorder>(&log, "dropChild");
        k->AddComponent<Recorder>(&log, "keep");
        e.DontDestroyOnLoad(kc);  // marks its whole root
        // Refs, unlike the raw pointers, read null once their object is destroyed, so they can be
        // tested after the switch.
        keep = k, keepChild = kc, drop = d, dropChild = dc;
    });
    w->RegisterScene("B", [](engine::Engine& e) { e.CreateObject("fromB"); });
    w->LoadScene("A");
    w->SwitchScene();
    ASSERT_EQ(w->ActiveScene(), "A");
    w.Frames(1);
    // Drops the hooks of scene A's first frame, so that the log below holds the unload alone.
    log.clear();

    w->LoadScene("B");
    w->SwitchScene();
    EXPECT_EQ(w->ActiveScene(), "B");
    EXPECT_TRUE(keep);
    EXPECT_TRUE(keepChild);
    EXPECT_FALSE(drop);
    EXPECT_FALSE(dropChild);
    EXPECT_NE(w->FindActive("fromB"), nullptr);
    // OnDisable goes from parent to child, OnDestroy from child to parent. The survivor wrote
    // nothing: a load does not disable and re-enable it.
    EXPECT_EQ(log, (std::vector<std::string>{"drop.OnDisable", "dropChild.OnDisable", "dropChild.OnDestroy",
                                             "drop.OnDestroy"}));
    // Survivors come before the new scene's objects in the root list; keepChild is not a root,
    // hence two.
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
            if (en.FrameCount() != 2) return;
            en.LoadScene("B");
            seen.push_back("after load: " + en.ActiveScene());
        };
        // Created after the switcher, so its Update follows in the same frame and shows that scene
        // A plays on after the request.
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
    EXPECT_EQ(seen, (std::vector<std::string>{"after load: A", "later updated", "B built"}));
    EXPECT_EQ(w->ActiveScene(), "B");
    EXPECT_FALSE(fromA);
    ASSERT_EQ(w->Roots().size(), 1u);
    EXPECT_EQ(w->Roots()[0]->name, "fromB");
}

// The frame that builds a scene draws it: its behaviours have started by then,
// and update from the next frame on, as ever.
TEST(EngineSceneTest, AScenesBehavioursStartBeforeItsFirstPicture) {
    std::vector<std::string> log;
    World w;
    w->RegisterScene("A", [](engine::Engine& e) {
        e.CreateObject("switcher")->AddComponent<Hook>()->onUpdate = [](Hook&) {
            if (engine::Engine::Get().FrameCount() == 2) engine::Engine::Get().LoadScene("B");
        };
    });
    w->RegisterScene("B", [&log](engine::Engine& e) { e.CreateObject("b")->AddComponent<Recorder>(&log, "b"); });
    w->LoadScene("A");
    w.Frames(2);
    ASSERT_EQ(w->ActiveScene(), "B");
    // Frame 2 asks for B and builds it after its own updates, hence no b.Update here; frames 3 and
    // 4 add the two below.
    EXPECT_EQ(log, (std::vector<std::string>{"b.Awake", "b.OnEnable", "b.Start"}));
    w.Frames(2);
    EXPECT_EQ(log, (std::vector<std::string>{"b.Awake", "b.OnEnable", "b.Start", "b.Update", "b.Update"}));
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
    w->LoadScene("B");
    // The checks fall at 0.467 and 0.533 s, two frames either side of the deadline. Had the load
    // at 0.2 s restarted the delay, the object would live until 0.7 s and fail the last one.
    w.RunUntil(0.5 - 2.0 / 60.0);
    EXPECT_TRUE(ref);
    w.RunUntil(0.5 + 2.0 / 60.0);
    EXPECT_FALSE(ref);
}

// Makes a new scene object as it goes, as a handler that reaches a singleton would.
class MakesObjectOnDisable : public engine::Behaviour {
public:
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
    // One per old root: the objects made on the way out have no behaviour and add nothing.
    EXPECT_EQ(made, 8);
    EXPECT_EQ(w->FindActive("a0"), nullptr);
    // What the old scene made on its way out went with it.
    EXPECT_EQ(w->FindActive("made on disable"), nullptr);
    ASSERT_EQ(w->Roots().size(), 1u);
    EXPECT_EQ(w->Roots()[0]->name, "fromB");
}

TEST(EngineSceneTest, HandlersThatCreateObjectsDuringTeardownAreSafe) {
    int made = 0;
    {
        // The inner scope ends the engine before the count is read.
        World w;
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
    // Starts after A is up, so only the refused load can add errors.
    support::LogCapture log;
    w->LoadScene("Nowhere");
    // A refused name must leave no switch pending: neither this call nor the frame may unload A or
    // log again.
    w->SwitchScene();
    w.Frames(1);
    const std::vector<std::string> errors = log.Texts(engine::LogLevel::Error);
    EXPECT_EQ(w->ActiveScene(), "A");
    EXPECT_NE(w->FindActive("a"), nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Nowhere"), std::string::npos);
}

}  // namespace
