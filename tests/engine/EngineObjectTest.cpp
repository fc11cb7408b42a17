/*
 * Drives a headless engine through whole frames to pin down how objects live in its tree: when a
 * destroyed object stops being visible, when its hooks run, which components searches return, and
 * how root and child lists keep their order. Most tests build a small tree through World, act on
 * it directly or from a Hook callback inside an Update, then step frames and compare a log of hook
 * names or a list of object names. Destroy marks and hides at once but removes at the end of a
 * frame, so checks made before and after Frames() differ on purpose.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "platform/headless/HeadlessPlatform.h"
#include "tests/support/Probes.h"
#include "tests/support/World.h"

namespace {

using engine::Object;
using engine::Ref;
using namespace probes;
using support::World;

// Needs two frames: the first lets both components start, the second has the killer destroy the
// victim from inside its own Update. Results are copied into seen because they must be read during
// that Update; by the time Frames returns, the removal has already happened.
TEST(EngineObjectTest, DestroyIsDeferredButRefsReadNullAtOnce) {
    std::vector<std::string> log;
    World w;
    Object* victim = w->CreateObject("victim");
    victim->AddComponent<Recorder>(&log, "victim");
    Ref<Object> victimRef(victim);
    Ref<Recorder> componentRef(victim->GetComponent<Recorder>());

    struct Seen {
        bool refNull = false, inTree = false, marked = false, destroyedYet = false;
    } seen;
    auto* killer = w->CreateObject("killer")->AddComponent<Hook>();
    killer->onUpdate = [&](Hook&) {
        // The count already reads 2 while the second frame's updates run, so Destroy falls in the
        // frame whose log is kept.
        if (engine::Engine::Get().FrameCount() != 2) return;
        engine::Engine::Get().Destroy(victim);
        seen.refNull = !victimRef && !componentRef;
        seen.inTree = InTree(engine::Engine::Get().Roots(), victim);
        seen.marked = victim->IsDestroyed();
        seen.destroyedYet = std::find(log.begin(), log.end(), "victim.OnDestroy") != log.end();
    };
    w.Frames(1);
    // Drops the start-up hooks and the first Update, leaving just what the second frame writes.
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

// The killer is created first here, so its Update comes before the victim's. Destroyed in frame 2
// ahead of its turn, the victim is skipped there, and the single Update in the list is the one
// from frame 1.
TEST(EngineObjectTest, DestroyedObjectGetsNoMoreUpdates) {
    std::vector<std::string> log;
    World w;
    auto* killer = w->CreateObject("killer")->AddComponent<Hook>();
    Object* victim = w->CreateObject("victim");
    victim->AddComponent<Recorder>(&log, "");
    killer->onUpdate = [victim](Hook&) {
        if (engine::Engine::Get().FrameCount() == 2) engine::Engine::Get().Destroy(victim);
    };
    w.Frames(3);
    EXPECT_EQ(log, (std::vector<std::string>{"Awake", "OnEnable", "Start", "Update", "OnDisable", "OnDestroy"}));
}

// The tree is p with children c1 and c2, and g under c1. Removal goes depth first in sibling
// order, each object after its own children: g, c1, c2, then p.
TEST(EngineObjectTest, OnDestroyRunsChildrenFirst) {
    std::vector<std::string> log;
    World w;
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
    // Keeps just OnDestroy entries, so an empty log here proves Destroy ran none of them itself.
    // The comparison after the frame is unfiltered and so also shows that the dying components got
    // no Start or Update.
    std::erase_if(log, [](const std::string& s) { return s.find("OnDestroy") == std::string::npos; });
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(InTree(w->Roots(), g));
    w.Frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"g.OnDestroy", "c1.OnDestroy", "c2.OnDestroy", "p.OnDestroy"}));
    EXPECT_TRUE(w->Roots().empty());
}

TEST(EngineObjectTest, DelayedDestroyWaitsScaledTime) {
    World w;
    Object* o = w->CreateObject("o");
    Ref<Object> ref(o);
    w->Destroy(o, 0.5f);
    // Stops two steps of 1/60 s short of the delay, at about 0.467 s; the second check stands two
    // steps past it, at about 0.533 s. The margin keeps rounding of the clock from deciding the
    // result.
    w.RunUntil(0.5 - 2.0 / 60.0);
    EXPECT_TRUE(ref);
    w.RunUntil(0.5 + 2.0 / 60.0);
    EXPECT_FALSE(ref);
}

TEST(EngineObjectTest, FindObjectOfTypeSkipsInactiveDisabledAndDestroyed) {
    World w;
    Object* inactive = w->CreateObject("inactive");
    inactive->AddComponent<Marker>();
    inactive->SetActive(false);
    Object* hiddenParent = w->CreateObject("hiddenParent");
    // This marker is enabled and its own object was never switched off; an inactive ancestor alone
    // must hide it.
    w->CreateObject("underHidden", hiddenParent)->AddComponent<Marker>();
    hiddenParent->SetActive(false);
    Object* disabled = w->CreateObject("disabled");
    disabled->AddComponent<Marker>()->SetEnabled(false);
    Object* dying = w->CreateObject("dying");
    dying->AddComponent<Marker>();
    w->Destroy(dying);  // still in the tree until the frame ends
    Object* live = w->CreateObject("live");
    auto* found = live->AddComponent<Marker>();

    EXPECT_EQ(w->FindObjectOfType<Marker>(), found);
    EXPECT_EQ(w->FindObjectsOfType<Marker>(), (std::vector<Marker*>{found}));
    // With the last eligible marker hidden the search gives null, and switching the first object
    // back on makes its marker findable again.
    live->SetActive(false);
    EXPECT_EQ(w->FindObjectOfType<Marker>(), nullptr);
    inactive->SetActive(true);
    EXPECT_EQ(w->FindObjectOfType<Marker>(), inactive->GetComponent<Marker>());
}

std::vector<std::string> Names(const std::vector<std::unique_ptr<Object>>& list) {
    std::vector<std::string> names;
    for (const auto& o : list) names.push_back(o->name);
    return names;
}

// The front is the end of the list: a, b, c becomes b, c, a. Moving x reorders b's children and
// leaves the roots as they were, and moving an object that is already last changes nothing.
TEST(EngineObjectTest, BringToFrontMovesAnObjectAfterItsSiblingsOnly) {
    World w;
    Object* a = w->CreateObject("a");
    Object* b = w->CreateObject("b");
    w->CreateObject("c");
    Object* x = w->CreateObject("x", b);
    w->CreateObject("y", b);
    w->BringToFront(*a);
    EXPECT_EQ(Names(w->Roots()), (std::vector<std::string>{"b", "c", "a"}));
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
    // Coming back to the roots appends: a was created before b but now follows it.
    EXPECT_EQ(Names(w->Roots()), (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(b->Children().empty());
}

TEST(EngineCanvasTest, AnEngineWithoutACanvasIsRefused) {
    engine::EngineOptions options;
    EXPECT_THROW(engine::Engine(std::make_unique<platform::HeadlessPlatform>(), std::move(options)),
                 std::invalid_argument);
    // The failed constructor must not leave itself behind as the current engine, or the World
    // below could not start its own.
    EXPECT_FALSE(engine::Engine::Exists());
    World w;  // and the next engine starts as usual
    EXPECT_EQ(w->Canvas(), support::CANVAS);
}

}  // namespace
