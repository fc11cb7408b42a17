// Clips whose samples are made after the first picture, one a frame: a sound
// asked for before it is made is skipped, never waited for, and plays once made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/Resources.h"
#include "tests/support/World.h"

namespace {

using support::World;

constexpr size_t FRAMES = 4410;  // a tenth of a second

// Registers a maker of a loud square wave that counts how often it runs.
void AddCountedMaker(const std::string& name, int* calls) {
    engine::Resources::AddClipMaker(name, FRAMES, [calls] {
        ++*calls;
        std::vector<int16_t> samples(FRAMES * 2);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 40) % 2 ? 12000 : -12000;
        return samples;
    });
}

// The same for a clip made when it is first played.
void AddCountedOnPlay(const std::string& name, int* calls) {
    engine::Resources::AddClipMadeOnPlay(name, FRAMES, [calls] {
        ++*calls;
        std::vector<int16_t> samples(FRAMES * 2);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 40) % 2 ? 12000 : -12000;
        return samples;
    });
}

bool AnySound(const std::vector<int16_t>& samples) {
    return std::any_of(samples.begin(), samples.end(), [](int16_t s) { return s != 0; });
}

TEST(ClipMakerTest, SoundAskedForBeforeItIsMadeIsSkippedAndPlaysOnceMade) {
    World w;
    w->StartRecording();
    int calls = 0;
    AddCountedMaker("maker_early", &calls);
    const engine::ClipPtr clip = engine::Resources::GetClip("maker_early");
    ASSERT_NE(clip, nullptr);
    EXPECT_FALSE(clip->IsReady());
    EXPECT_FLOAT_EQ(clip->Length(), 0.1f);  // known before the samples are

    auto* source = w->CreateObject("early")->AddComponent<engine::AudioSource>();
    source->clip = clip;
    source->Play();
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_EQ(calls, 0);  // asking did not make it

    // The first picture comes before any clip is made.
    w.Frames(1);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(clip->IsReady());
    std::vector<int16_t> heard;
    w->TakeRecording(heard);
    EXPECT_FALSE(AnySound(heard));

    w.Frames(1);
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(clip->IsReady());
    EXPECT_EQ(clip->samples.size(), FRAMES * 2);
    EXPECT_FLOAT_EQ(clip->Length(), 0.1f);
    // The skipped request did not come back on its own.
    EXPECT_FALSE(source->IsPlaying());
    w->TakeRecording(heard);
    EXPECT_FALSE(AnySound(heard));

    source->Play();
    EXPECT_TRUE(source->IsPlaying());
    w.Frames(2);
    w->TakeRecording(heard);
    EXPECT_TRUE(AnySound(heard));
    EXPECT_EQ(calls, 1);
}

TEST(ClipMakerTest, OneClipIsMadeAFrameInTheOrderRegistered) {
    World w;
    w.Frames(1);  // the first picture is up
    int a = 0, b = 0, c = 0;
    AddCountedMaker("maker_a", &a);
    AddCountedMaker("maker_b", &b);
    AddCountedMaker("maker_c", &c);
    EXPECT_EQ(engine::Resources::PendingClips(), 3u);
    const std::vector<std::vector<int>> after = {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 1, 1}};
    for (size_t frame = 0; frame < after.size(); ++frame) {
        w.Frames(1);
        EXPECT_EQ((std::vector<int>{a, b, c}), after[frame]) << "frame " << frame;
    }
    EXPECT_EQ(engine::Resources::PendingClips(), 0u);
    EXPECT_FALSE(engine::Resources::MakeNextClip());
    for (const char* name : {"maker_a", "maker_b", "maker_c"}) EXPECT_TRUE(engine::Resources::GetClip(name)->IsReady());
}

// A clip made when first played is left alone by the frames, made by its first
// Play and heard from that frame on, and never made twice.
TEST(ClipMakerTest, AClipMadeOnPlayIsMadeByItsFirstPlayAndHeardAtOnce) {
    World w;
    w->StartRecording();
    w.Frames(2);  // the first picture is up
    int calls = 0, other = 0;
    AddCountedOnPlay("on_play", &calls);
    AddCountedOnPlay("on_play_never", &other);
    EXPECT_EQ(engine::Resources::PendingClips(), 0u);
    const engine::ClipPtr clip = engine::Resources::GetClip("on_play");
    ASSERT_NE(clip, nullptr);
    EXPECT_FALSE(clip->IsReady());
    EXPECT_FLOAT_EQ(clip->Length(), 0.1f);
    w.Frames(3);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(clip->IsReady());
    std::vector<int16_t> heard;
    w->TakeRecording(heard);

    auto* source = w->CreateObject("on_play")->AddComponent<engine::AudioSource>();
    source->clip = clip;
    source->Play();
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(clip->IsReady());
    EXPECT_EQ(clip->samples.size(), FRAMES * 2);
    EXPECT_TRUE(source->IsPlaying());
    w.Frames(1);
    w->TakeRecording(heard);
    EXPECT_TRUE(AnySound(heard));
    source->Play();
    EXPECT_TRUE(engine::Resources::MakeForPlay(clip));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(other, 0);
    EXPECT_FALSE(engine::Resources::GetClip("on_play_never")->IsReady());
    EXPECT_FALSE(engine::Resources::MakeForPlay(nullptr));
}

}  // namespace
