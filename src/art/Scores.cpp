/*
 * Turns the two music recipes into playable scores. The first call of ScoreOf runs both write
 * functions, each into a loop sized from its tempo and bar count, then indexes the notes by start
 * and derives the level from the stated peak. Later calls only look up the name, and the
 * references they return stay valid until the program ends.
 */
#include "art/Scores.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "art/Music.h"
#include "art/SoundArt.h"

namespace art {

namespace score {

namespace {

constexpr float MUSIC_PEAK_DB = -6.0f;
// Largest magnitudes of the unscaled mixes (MeasureMusicPeak).
constexpr float PEAK_BACKGROUND = 0x1.129cbep-1f;
constexpr float PEAK_GAME = 0x1.43cacep+0f;

struct MusicRecipe {
    std::string_view name;
    int bpm;
    int bars;
    void (*write)(ScoreWriter&);
    float peak;  // of the unscaled mix; checked against a rendering by the tests
};

constexpr std::array<MusicRecipe, 2> MUSIC{{
    {"background", 84, 16, WriteBackground, PEAK_BACKGROUND},
    {"m_game_bg", 140, 24, WriteGameLoop, PEAK_GAME},
}};

const MusicRecipe& Recipe(std::string_view name) {
    for (const MusicRecipe& r : MUSIC) {
        if (r.name == name) {
            return r;
        }
    }
    throw std::invalid_argument("unknown music: " + std::string(name));
}

}  // namespace

const Score& ScoreOf(std::string_view name) {
    static const std::array<Score, MUSIC.size()> scores = [] {
        std::array<Score, MUSIC.size()> all;
        for (size_t i = 0; i < MUSIC.size(); ++i) {
            const MusicRecipe& r = MUSIC[i];
            // Both tempos give whole frames: 2646000 / 84 is 31500 and 2646000 / 140 is 18900, so
            // the first loop is 31500 * 4 * 16 = 2016000 frames.
            const int64_t beat = SAMPLE_RATE * 60 / r.bpm;
            ScoreWriter writer(beat * 4 * r.bars);
            r.write(writer);
            Score& s = all[i];
            s.frames = writer.frames;
            s.notes = std::move(writer.notes);
            s.byStart.resize(s.notes.size());
            for (size_t n = 0; n < s.byStart.size(); ++n) {
                s.byStart[n] = n;
            }
            // Stable, so notes starting on the same frame keep their written order.
            std::stable_sort(s.byStart.begin(), s.byStart.end(),
                             [&s](size_t a, size_t b) { return s.notes[a].start < s.notes[b].start; });
            s.scale = PeakScale(r.peak, MUSIC_PEAK_DB);
        }
        return all;
    }();
    // Recipe returns a reference into MUSIC, not a copy, so the pointer difference is the index of
    // its score.
    const MusicRecipe& r = Recipe(name);
    return scores[static_cast<size_t>(&r - MUSIC.data())];
}

}  // namespace score

float MusicPeak(std::string_view name) { return score::Recipe(name).peak; }

const std::vector<std::string_view>& MusicNames() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> n;
        for (const score::MusicRecipe& r : score::MUSIC) n.push_back(r.name);
        return n;
    }();
    return names;
}

}  // namespace art
