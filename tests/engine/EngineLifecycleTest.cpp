/*
 * Pins the order of component hooks by letting a recorder append each hook's name to a log and
 * comparing whole logs. Awake and OnEnable come at once from AddComponent or from the first
 * activation, while Start waits for a frame and comes just before the first Update. The log is
 * declared before the world, so it outlives the components that point to it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Engine.h"
#include "tests/support/Probes.h"
#include "tests/support/World.h"

namespace {

using engine::Object;
using namespace probes;
using support::World;

TEST(EngineLifecycleTest, HooksComeInOrder) {
    std::vector<std::string> log;
    World w;
    Object* o = w->CreateObject("o");
    o->AddComponent<Recorder>(&log, "");
    EXPECT_EQ(log, (std::vector<std::string>{"Awake", "OnEnable"}));
    w.Frames(2);
    o->SetActive(false);
    w.Frames(1);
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
    o->AddComponent<Recorder>(&log, "");
    w.Frames(2);
    // Even Awake is held back while a parent is inactive, though the object itself was not
    // switched off.
    EXPECT_TRUE(log.empty());
    parent->SetActive(true);
    EXPECT_EQ(log, (std::vector<std::string>{"Awake", "OnEnable"}));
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
        // The count is 1 during the first frame, so the recorder is added once, in the middle of
        // that frame's updates.
        if (engine::Engine::Get().FrameCount() == 1) self.GetObject()->AddComponent<Recorder>(&log, "");
    };
    w.Frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"Awake", "OnEnable"}));
    w.Frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"Awake", "OnEnable", "Start", "Update"}));
}

}  // namespace
