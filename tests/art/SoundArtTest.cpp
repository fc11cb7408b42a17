#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "art/ArtLibrary.h"
#include "art/Music.h"
#include "art/SoundArt.h"
#include "engine/Resources.h"

namespace {

constexpr double FULL_SCALE = 32767.0;

double PeakDb(const std::vector<int16_t>& samples) {
    int peak = 0;
    for (int16_t s : samples) {
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    return 20.0 * std::log10(peak / FULL_SCALE);
}

double Energy(const std::vector<int16_t>& samples) {
    double sum = 0.0;
    for (int16_t s : samples) {
        sum += static_cast<double>(s) * s;
    }
    return sum;
}

std::vector<int> Channel(const std::vector<int16_t>& interleaved, size_t channel) {
    std::vector<int> out;
    out.reserve(interleaved.size() / 2);
    for (size_t i = channel; i < interleaved.size(); i += 2) {
        out.push_back(interleaved[i]);
    }
    return out;
}

double Rms(const std::vector<int>& x, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) {
        sum += static_cast<double>(x[i]) * x[i];
    }
    return std::sqrt(sum / static_cast<double>(to - from));
}

// Sign changes per sample between nonzero samples, in [from, to): a rough
// measure of how high a sound is.
double CrossingRate(const std::vector<int>& x, size_t from, size_t to) {
    int crossings = 0;
    int last = 0;
    for (size_t i = from; i < to; ++i) {
        if (x[i] == 0) {
            continue;
        }
        if (last != 0 && (x[i] > 0) != (last > 0)) {
            ++crossings;
        }
        last = x[i];
    }
    return static_cast<double>(crossings) / static_cast<double>(to - from);
}

double Percentile(std::vector<double> values, double fraction) {
    const auto k = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

// Music takes a while under sanitizers; each loop is made once per run.
const art::PcmClip& Music(std::string_view name) {
    static std::map<std::string, art::PcmClip, std::less<>> made;
    auto it = made.find(name);
    if (it == made.end()) {
        it = made.emplace(std::string(name), art::MakeMusic(name)).first;
    }
    return it->second;
}

struct EffectCase {
    const char* name;
    double minSeconds;
    double maxSeconds;
};

constexpr std::array<EffectCase, 13> EFFECT_CASES{{
    {"s_move", 0.04, 0.07},
    {"s_fast_down", 0.15, 0.5},
    {"s_change", 0.06, 0.2},
    {"brick_stop", 0.08, 0.3},
    {"Nice", 0.3, 1.0},
    {"s_clean", 0.3, 1.0},
    {"Good", 0.5, 1.2},
    {"Super", 0.7, 1.5},
    {"Great", 0.7, 1.5},
    {"Fantastic", 0.9, 2.0},
    {"game_over", 1.2, 2.0},
    {"click", 0.02, 0.04},
    {"claim_reward", 0.4, 1.2},
}};

TEST(SoundArtTest, NameListsHoldExactlyTheGamesClips) {
    std::set<std::string_view> expected;
    for (const EffectCase& c : EFFECT_CASES) {
        expected.insert(c.name);
    }
    const std::vector<std::string_view>& effects = art::EffectNames();
    EXPECT_EQ(std::set<std::string_view>(effects.begin(), effects.end()), expected);
    EXPECT_EQ(effects.size(), expected.size());
    EXPECT_EQ(art::MusicNames(), (std::vector<std::string_view>{"background", "m_game_bg"}));
}

class EffectTest : public testing::TestWithParam<EffectCase> {};

TEST_P(EffectTest, IsStereoOfPlausibleLengthAtEffectLevelWithSilentEnds) {
    const EffectCase& c = GetParam();
    const art::PcmClip clip = art::MakeEffect(c.name);
    EXPECT_EQ(clip.name, c.name);
    ASSERT_FALSE(clip.samples.empty());
    ASSERT_EQ(clip.samples.size() % 2, 0u);
    EXPECT_GE(clip.LengthSeconds(), c.minSeconds);
    EXPECT_LE(clip.LengthSeconds(), c.maxSeconds);

    const double peak = PeakDb(clip.samples);
    EXPECT_GT(peak, -4.0);
    EXPECT_LT(peak, -2.0);  // also: nothing reaches the int16 rail
    // Fades: the first and last frames are within 1% of silence.
    for (size_t i : {size_t{0}, size_t{1}, clip.samples.size() - 2, clip.samples.size() - 1}) {
        EXPECT_LT(std::abs(clip.samples[i]), 328) << "sample " << i;
    }
}

// A clip made later is registered at the length its samples will have.
TEST_P(EffectTest, LengthIsKnownBeforeItIsMade) {
    EXPECT_EQ(static_cast<size_t>(art::EffectFrames(GetParam().name)) * 2,
              art::MakeEffect(GetParam().name).samples.size());
}

TEST_P(EffectTest, IsTheSameEveryTime) {
    EXPECT_EQ(art::MakeEffect(GetParam().name).samples, art::MakeEffect(GetParam().name).samples);
}

INSTANTIATE_TEST_SUITE_P(AllEffects, EffectTest, testing::ValuesIn(EFFECT_CASES),
                         [](const testing::TestParamInfo<EffectCase>& info) { return std::string(info.param.name); });

TEST(SoundArtTest, UnknownNamesThrow) {
    EXPECT_THROW((void)art::MakeEffect("s_missing"), std::invalid_argument);
    EXPECT_THROW((void)art::MakeEffect("background"), std::invalid_argument);
    EXPECT_THROW((void)art::EffectFrames("s_missing"), std::invalid_argument);
    EXPECT_THROW((void)art::MakeMusic("Nice"), std::invalid_argument);
    EXPECT_THROW((void)art::MakeMusic(""), std::invalid_argument);
}

// More rows cleared, more reward: each tier is longer and carries more energy
// than the one below. "Nice"/"s_clean" are one row, "Good" two, "Super"/"Great"
// three, "Fantastic" four.
TEST(SoundArtTest, PraiseGrowsFromOneRowToFour) {
    const std::vector<std::vector<const char*>> tiers{{"Nice", "s_clean"}, {"Good"}, {"Super", "Great"}, {"Fantastic"}};
    for (size_t t = 0; t + 1 < tiers.size(); ++t) {
        for (const char* lower : tiers[t]) {
            for (const char* higher : tiers[t + 1]) {
                const art::PcmClip a = art::MakeEffect(lower);
                const art::PcmClip b = art::MakeEffect(higher);
                EXPECT_LT(a.LengthSeconds(), b.LengthSeconds()) << lower << " vs " << higher;
                EXPECT_LT(Energy(a.samples), Energy(b.samples)) << lower << " vs " << higher;
            }
        }
    }
}

// Sweeps and phrases go the way their events suggest: the turn and the reward
// rise, the hard drop and the game's end fall. Compared are the first and last
// thirds of the audible part.
TEST(SoundArtTest, PitchMovesInTheDirectionOfTheEvent) {
    struct Case {
        const char* name;
        bool rises;
    };
    for (const Case& c :
         {Case{"s_change", true}, Case{"claim_reward", true}, Case{"s_fast_down", false}, Case{"game_over", false}}) {
        const std::vector<int> left = Channel(art::MakeEffect(c.name).samples, 0);
        int peak = 0;
        for (int s : left) {
            peak = std::max(peak, std::abs(s));
        }
        const auto audible = [peak](int s) { return std::abs(s) * 100 > peak; };
        const auto begin = static_cast<size_t>(std::find_if(left.begin(), left.end(), audible) - left.begin());
        const auto end = static_cast<size_t>(left.rend() - std::find_if(left.rbegin(), left.rend(), audible));
        const size_t third = (end - begin) / 3;
        const double early = CrossingRate(left, begin, begin + third);
        const double late = CrossingRate(left, end - third, end);
        if (c.rises) {
            EXPECT_GT(late, early * 1.2) << c.name;
        } else {
            EXPECT_LT(late * 1.2, early) << c.name;
        }
    }
}

class MusicTest : public testing::TestWithParam<const char*> {};

TEST_P(MusicTest, IsALongLoopAtMusicLevel) {
    const art::PcmClip& clip = Music(GetParam());
    EXPECT_EQ(clip.name, GetParam());
    ASSERT_EQ(clip.samples.size() % 2, 0u);
    EXPECT_GE(clip.LengthSeconds(), 30.0);
    EXPECT_LE(clip.LengthSeconds(), 90.0);
    const double peak = PeakDb(clip.samples);
    EXPECT_GT(peak, -7.0);
    EXPECT_LT(peak, -5.0);

    // It does not repeat within itself: the second half is not the first again.
    const std::vector<int> left = Channel(clip.samples, 0);
    const size_t half = left.size() / 2;
    double difference = 0.0;
    double level = 0.0;
    for (size_t i = 0; i < half; ++i) {
        difference += std::abs(left[i] - left[i + half]);
        level += std::abs(left[i]);
    }
    EXPECT_GT(difference, 0.5 * level);
}

// The end flows into the start: the step across the seam is no larger than
// the steps the music makes anyway, in value and in slope, and the loop does
// not get there by fading out.
TEST_P(MusicTest, LoopSeamIsSmooth) {
    const art::PcmClip& clip = Music(GetParam());
    for (size_t channel : {size_t{0}, size_t{1}}) {
        const std::vector<int> x = Channel(clip.samples, channel);
        const size_t n = x.size();
        std::vector<double> steps;
        std::vector<double> bends;
        steps.reserve(n);
        bends.reserve(n);
        for (size_t i = 1; i + 1 < n; ++i) {
            steps.push_back(std::abs(x[i + 1] - x[i]));
            bends.push_back(std::abs(x[i + 1] - 2 * x[i] + x[i - 1]));
        }
        const double seamStep = std::abs(x[0] - x[n - 1]);
        const double seamBend = std::abs(x[0] - 2 * x[n - 1] + x[n - 2]);
        EXPECT_LE(seamStep, Percentile(steps, 0.99)) << "channel " << channel;
        EXPECT_LE(seamBend, Percentile(bends, 0.99)) << "channel " << channel;

        const double all = Rms(x, 0, n);
        EXPECT_GT(Rms(x, n - art::SAMPLE_RATE, n), 0.25 * all) << "channel " << channel;
        EXPECT_GT(Rms(x, 0, art::SAMPLE_RATE), 0.25 * all) << "channel " << channel;
    }
}

TEST_P(MusicTest, IsTheSameEveryTime) { EXPECT_EQ(art::MakeMusic(GetParam()).samples, Music(GetParam()).samples); }

// Streamed, the loop is the same samples as whole, from any point, and its
// end runs into its start as if the loop were one long piece.
TEST_P(MusicTest, StreamPlaysTheSameSamplesFromAnyPointAndAcrossTheSeam) {
    const art::PcmClip& clip = Music(GetParam());
    art::MusicStream stream(GetParam());
    const int64_t frames = stream.Frames();
    ASSERT_EQ(static_cast<size_t>(frames) * 2, clip.samples.size());
    // Odd lengths, so chunks never line up with the synthesizer's blocks.
    for (int64_t from : {int64_t{0}, frames / 3 + 17, frames - 3000}) {
        SCOPED_TRACE(from);
        stream.Seek(from);
        std::vector<int16_t> got(2 * 7001);
        stream.Render(got.data(), 7001);
        for (int64_t i = 0; i < 7001; ++i) {
            const size_t at = static_cast<size_t>((from + i) % frames) * 2;
            ASSERT_EQ(got[static_cast<size_t>(2 * i)], clip.samples[at]) << "frame " << from + i;
            ASSERT_EQ(got[static_cast<size_t>(2 * i + 1)], clip.samples[at + 1]) << "frame " << from + i;
        }
    }
    EXPECT_EQ(stream.Position(), (frames - 3000 + 7001) % frames);
}

// The level comes from the peak the score states; a changed score that does
// not state its new peak would play too loud or too soft.
TEST_P(MusicTest, StatedPeakIsTheMeasuredOne) {
    EXPECT_EQ(art::MusicPeak(GetParam()), art::MeasureMusicPeak(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(BothLoops, MusicTest, testing::Values("background", "m_game_bg"));

// Every clip, sample for sample, as the game has always made it (FNV-1a of
// the samples): reorganizing the synthesizer must not change a sound.
TEST(SoundArtTest, EveryClipIsTheSameAsEver) {
    struct Known {
        const char* name;
        size_t samples;
        uint64_t hash;
    };
    constexpr Known KNOWN[] = {
        {"s_move", 4410, 0x54c9ed3854a35407ull},        {"s_fast_down", 28224, 0x5b088b52a507beaaull},
        {"s_change", 8820, 0x8fe58edb874ef0dfull},      {"brick_stop", 14112, 0x3e167fc444d7f747ull},
        {"Nice", 61740, 0x0a2ff37921a96c8aull},         {"s_clean", 54684, 0x1208c35d26263f10ull},
        {"Good", 79380, 0x1527dda799f0d3afull},         {"Super", 110250, 0xe8e060b649508809ull},
        {"Great", 110250, 0x0819fcf89a530625ull},       {"Fantastic", 141120, 0x311ca5b104ce0692ull},
        {"game_over", 149940, 0x4726c32ef2892e76ull},   {"click", 2646, 0xd1514e9e4acf3247ull},
        {"claim_reward", 88200, 0x9303b962e4c9d999ull}, {"background", 4032000, 0x10b11ad9c43a2689ull},
        {"m_game_bg", 3628800, 0x9d062731f96e4a8full},
    };
    const auto fnv = [](const std::vector<int16_t>& samples) {
        uint64_t h = 1469598103934665603ull;
        for (int16_t v : samples) {
            h ^= static_cast<uint16_t>(v);
            h *= 1099511628211ull;
        }
        return h;
    };
    for (const Known& k : KNOWN) {
        const bool music = std::string_view(k.name) == "background" || std::string_view(k.name) == "m_game_bg";
        const art::PcmClip clip = music ? Music(k.name) : art::MakeEffect(k.name);
        EXPECT_EQ(clip.samples.size(), k.samples) << k.name;
        EXPECT_EQ(fnv(clip.samples), k.hash) << k.name;
    }
}

uint32_t ReadU32(const std::vector<unsigned char>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

uint16_t ReadU16(const std::vector<unsigned char>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

TEST(SoundArtTest, WriteWavWritesAPcmStereoFileThatReadsBack) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("sound_art_test_" + std::to_string(::getpid()) + ".wav");
    const std::vector<int16_t> samples{0, 1, -1, 32767, -32768, 1234, -4321, 7};
    ASSERT_TRUE(art::WriteWav(path.string(), samples, 22050));

    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::filesystem::remove(path);
    ASSERT_EQ(b.size(), 44u + samples.size() * 2);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(ReadU32(b, 4), 36u + samples.size() * 2);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(ReadU32(b, 16), 16u);     // format chunk size
    EXPECT_EQ(ReadU16(b, 20), 1u);      // PCM
    EXPECT_EQ(ReadU16(b, 22), 2u);      // channels
    EXPECT_EQ(ReadU32(b, 24), 22050u);  // frame rate
    EXPECT_EQ(ReadU32(b, 28), 22050u * 4);
    EXPECT_EQ(ReadU16(b, 32), 4u);  // bytes per frame
    EXPECT_EQ(ReadU16(b, 34), 16u);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(ReadU32(b, 40), samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(static_cast<int16_t>(ReadU16(b, 44 + i * 2)), samples[i]) << "sample " << i;
    }
}

TEST(SoundArtTest, WriteWavRefusesHalfFramesAndUnwritablePaths) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::filesystem::path odd = dir / ("sound_art_odd_" + std::to_string(::getpid()) + ".wav");
    EXPECT_FALSE(art::WriteWav(odd.string(), {1, 2, 3}));
    EXPECT_FALSE(std::filesystem::exists(odd));
    EXPECT_FALSE(art::WriteWav((dir / "no_such_dir_for_sound_art" / "x.wav").string(), {1, 2}));
}

}  // namespace

// Made later, the effects are known at once by name and length, the click is
// made first, and each comes out as it would have been made at once.
TEST(SoundArtTest, EffectsMadeLaterAreKnownAtOnceAndComeOutTheSame) {
    art::LoadArt(art::EffectTiming::Later);
    const std::vector<std::string_view>& names = art::EffectNames();
    ASSERT_EQ(engine::Resources::PendingClips(), names.size());
    for (std::string_view name : names) {
        const engine::ClipPtr clip = engine::Resources::GetClip(name);
        ASSERT_NE(clip, nullptr) << name;
        EXPECT_FALSE(clip->IsReady()) << name;
        EXPECT_EQ(clip->Frames(), static_cast<size_t>(art::EffectFrames(name))) << name;
    }
    ASSERT_TRUE(engine::Resources::MakeNextClip());
    EXPECT_TRUE(engine::Resources::GetClip("click")->IsReady());
    EXPECT_FALSE(engine::Resources::GetClip("s_move")->IsReady());
    while (engine::Resources::MakeNextClip()) {
    }
    for (std::string_view name : names) {
        const engine::ClipPtr clip = engine::Resources::GetClip(name);
        EXPECT_TRUE(clip->IsReady()) << name;
        EXPECT_EQ(clip->samples, art::MakeEffect(name).samples) << name;
    }
}

// Made when first played, the effects are known at once by name and length,
// nothing makes them before, and each comes out as it would have been made at once.
TEST(SoundArtTest, EffectsMadeOnFirstPlayAreKnownAtOnceAndComeOutTheSame) {
    art::LoadArt(art::EffectTiming::OnFirstPlay);
    const std::vector<std::string_view>& names = art::EffectNames();
    EXPECT_EQ(engine::Resources::PendingClips(), 0u);
    for (std::string_view name : names) {
        const engine::ClipPtr clip = engine::Resources::GetClip(name);
        ASSERT_NE(clip, nullptr) << name;
        EXPECT_FALSE(clip->IsReady()) << name;
        EXPECT_TRUE(clip->samples.empty()) << name;
        EXPECT_EQ(clip->Frames(), static_cast<size_t>(art::EffectFrames(name))) << name;
    }
    for (std::string_view name : names) {
        const engine::ClipPtr clip = engine::Resources::GetClip(name);
        ASSERT_TRUE(engine::Resources::MakeForPlay(clip)) << name;
        EXPECT_TRUE(clip->IsReady()) << name;
        EXPECT_EQ(clip->samples, art::MakeEffect(name).samples) << name;
    }
}
