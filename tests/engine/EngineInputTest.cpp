/*
 * Checks how a key's down, held and up flags read from inside Update, sampled once a frame. A
 * probe component records the three flags while the tests press the key after frame 1 and release
 * it after frame 3, once by calling the input directly and once through the engine's event queue.
 * Both ways must give the same five samples.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "engine/Engine.h"
#include "tests/support/World.h"

namespace {

using support::World;

struct KeyState {
    bool down, held, up;
    bool operator==(const KeyState&) const = default;
};

void PrintTo(const KeyState& k, std::ostream* os) {
    *os << "{down " << k.down << ", held " << k.held << ", up " << k.up << "}";
}

class KeyProbe : public engine::Behaviour {
public:
    std::vector<KeyState> seen;

protected:
    void Update() override {
        const engine::Input& in = engine::Engine::Get().GetInput();
        seen.push_back(
            {in.GetKeyDown(engine::Key::Left), in.GetKey(engine::Key::Left), in.GetKeyUp(engine::Key::Left)});
    }
};

// The press lands before frame 2, so down shows there alone while held lasts through frame 3; the
// release before frame 4 shows as up alone.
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
    e.QueueEvent([&e] { e.GetInput().Press(engine::Key::Left); });
    w.Frames(2);
    e.QueueEvent([&e] { e.GetInput().Release(engine::Key::Left); });
    w.Frames(2);
    EXPECT_EQ(probe->seen, PRESS_HOLD_RELEASE);
}

TEST(EngineInputTest, KeyNamesMapBothWays) {
    EXPECT_EQ(engine::KeyFromName("Space"), engine::Key::Space);
    EXPECT_EQ(engine::KeyFromName("Escape"), engine::Key::Escape);
    // The lookup is case-sensitive, and an unknown name gives an empty optional, not a default
    // key.
    EXPECT_EQ(engine::KeyFromName("space"), std::nullopt);
    EXPECT_EQ(engine::KeyFromName("Enter"), std::nullopt);
}

}  // namespace
