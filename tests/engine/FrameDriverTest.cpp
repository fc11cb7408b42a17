// A frame driver: the frames it runs take the steps it forces, as many frames as it asks for
// each picture, bounded; without one a picture follows every frame as before.
#include <gtest/gtest.h>

#include <memory>

#include "engine/Engine.h"
#include "platform/headless/HeadlessPlatform.h"
#include "tests/support/World.h"

namespace {

// The headless platform, counting the pictures presented.
class CountingPlatform final : public engine::Platform {
public:
    [[nodiscard]] double Now() const override { return inner_.Now(); }
    [[nodiscard]] double WallClockOrigin() const override { return inner_.WallClockOrigin(); }
    bool PollEvents(engine::Engine& e, engine::Input& in) override { return inner_.PollEvents(e, in); }
    void Present(engine::Engine&) override { ++pictures; }
    void WaitForNextFrame(int rate) override { inner_.WaitForNextFrame(rate); }
    [[nodiscard]] engine::ScreenSize Screen() const override { return inner_.Screen(); }
    [[nodiscard]] engine::AudioOutput& Audio() override { return inner_.Audio(); }
    std::unique_ptr<engine::HttpTransport> MakeTransport() override { return nullptr; }
    bool OpenAddress(const std::string&) override { return false; }
    [[nodiscard]] bool NetworkReachable() const override { return false; }
    [[nodiscard]] bool IsHeadless() const override { return true; }
    bool Screenshot(engine::Engine&, const std::string&) override { return false; }

    int pictures = 0;

private:
    platform::HeadlessPlatform inner_;
};

class Driver final : public engine::FrameDriver {
public:
    int every = 3;         // frames a picture (0: never a picture)
    int64_t ticks = 120;   // the step forced
    int before = 0, after = 0, run = 0;
    bool inFrameBefore = true;

    void BeforeTime(engine::Engine& e) override {
        ++before;
        inFrameBefore = inFrameBefore && e.InFrame();
        e.ForceNextStep(ticks);
    }
    void AfterFrame(engine::Engine& e) override {
        ++after;
        EXPECT_FALSE(e.InFrame());
    }
    bool ShowPicture(engine::Engine&) override { return every > 0 && ++run % every == 0; }
};

TEST(FrameDriver, ItsFramesTakeItsStepsAndItsShareOfPictures) {
    auto platform = std::make_unique<CountingPlatform>();
    CountingPlatform* p = platform.get();
    engine::Engine e(std::move(platform), support::GameOptions(1));
    e.RunFrame();
    ASSERT_EQ(p->pictures, 1);
    const uint64_t frame = e.FrameCount();
    const int64_t clock = e.GameClockTicks();

    Driver d;
    e.SetFrameDriver(&d);
    for (int i = 0; i < 5; ++i) e.RunFrame();
    EXPECT_EQ(p->pictures, 1 + 5);
    EXPECT_EQ(e.FrameCount(), frame + 15);
    EXPECT_EQ(d.before, 15);
    EXPECT_EQ(d.after, 15);
    EXPECT_TRUE(d.inFrameBefore);
    EXPECT_EQ(e.GameClockTicks(), clock + 15 * 120);

    // A driver that never shows a picture still gets one every MAX_FRAMES_PER_PICTURE frames.
    d.every = 0;
    e.RunFrame();
    EXPECT_EQ(p->pictures, 7);
    EXPECT_EQ(e.FrameCount(), frame + 15 + engine::Engine::MAX_FRAMES_PER_PICTURE);

    // Let go of: one frame a picture, on the time source's steps.
    e.SetFrameDriver(nullptr);
    const uint64_t before = e.FrameCount();
    e.RunFrame();
    e.RunFrame();
    EXPECT_EQ(p->pictures, 9);
    EXPECT_EQ(e.FrameCount(), before + 2);
    EXPECT_EQ(d.before, 15 + engine::Engine::MAX_FRAMES_PER_PICTURE);
}

}  // namespace
