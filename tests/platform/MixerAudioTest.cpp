#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/Audio.h"
#include "platform/sound/MixerAudio.h"
#include "tests/support/TempDir.h"

namespace {

// The mixer on SDL's "disk" audio driver, which writes what the device would
// play to a file: the test reads back exactly what was mixed.
class DiskMixer : public ::testing::Test {
protected:
    support::TempDir dir{"ornamo-mixer"};
    std::string file;
    std::unique_ptr<platform::MixerAudio> audio;

    void SetUp() override {
        file = (dir.Path() / "out.raw").string();
        // Whatever driver an earlier test opened, this one starts on the disk driver.
        while (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);
        audio = std::make_unique<platform::MixerAudio>();
    }
    void TearDown() override {
        audio.reset();
        while (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }

    static engine::ClipPtr Clip(std::vector<int16_t> samples) {
        auto clip = std::make_shared<engine::AudioClip>();
        clip->name = "test";
        clip->samples = std::move(samples);
        return clip;
    }

    // The samples written so far, once there are at least `count` (a limit only a hang reaches).
    std::vector<int16_t> Written(size_t count) {
        std::vector<int16_t> out;
        for (int i = 0; i < 2000; ++i) {
            std::error_code error;
            const auto size = std::filesystem::file_size(file, error);
            if (!error && size >= count * sizeof(int16_t)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::ifstream in(file, std::ios::binary);
        out.resize(count);
        in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(count * sizeof(int16_t)));
        out.resize(static_cast<size_t>(in.gcount()) / sizeof(int16_t));
        return out;
    }
};

TEST_F(DiskMixer, PlaysClipsOnceAddedAtTheirVolumesThenSilence) {
    // Played before the device opens: never heard.
    audio->Play(1, Clip(std::vector<int16_t>(4096, 7)), false, 1.0f);
    audio->Open();
    // Long enough to overlap whenever the device takes its buffers.
    std::vector<int16_t> a(16384), b(16384);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = i % 2 ? -1000 : 1000;
        b[i] = i % 2 ? -20 : 20;
    }
    audio->Play(2, Clip(a), false, 1.0f);
    audio->Play(3, Clip(b), false, 0.5f);
    const std::vector<int16_t> out = Written(65536);
    ASSERT_EQ(out.size(), 65536u);
    size_t ofA = 0, ofB = 0, both = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const int sign = i % 2 ? -1 : 1;
        const int v = out[i] * sign;
        ASSERT_TRUE(v == 0 || v == 1000 || v == 10 || v == 1010) << "at " << i << ": " << out[i];
        if (v == 1000 || v == 1010) ++ofA;
        if (v == 10 || v == 1010) ++ofB;
        if (v == 1010) ++both;
    }
    EXPECT_EQ(ofA, a.size()) << "the first clip whole, once";
    EXPECT_EQ(ofB, b.size()) << "the second clip whole, once, at half volume";
    EXPECT_GT(both, 0u) << "the two added where they overlap";
}

TEST_F(DiskMixer, ALoopingClipFillsEveryBufferUntilStopped) {
    audio->Open();
    audio->Play(7, Clip({300, 300, -300, -300, 0, 0}), true, 1.0f);
    std::vector<int16_t> out = Written(8192);
    size_t at = 0;
    while (at < out.size() && out[at] != 300) ++at;
    ASSERT_LT(at + 4000, out.size());
    for (size_t i = 0; i < 4000; ++i) {
        const int16_t want[6] = {300, 300, -300, -300, 0, 0};
        ASSERT_EQ(out[at + i], want[i % 6]) << "at " << i;
    }
    audio->Stop(7);
    audio->Pause(7);  // a voice that is gone: nothing happens
    const auto stopped = std::filesystem::file_size(file) / sizeof(int16_t);
    out = Written(stopped + 32768);
    // After what was mixed before the stop took hold (the buffer being mixed, and what the
    // disk driver's file had not yet been given: on a busy machine a few buffers), only silence.
    for (size_t i = stopped + 16384; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "at " << i;
}

}  // namespace
