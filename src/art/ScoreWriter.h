#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "art/Synth.h"

// What the music loops are written with: notes placed in a loop, meters, chords, and a melody
// writer whose few voice-leading rules are driven by a fixed-seed generator.
namespace art::score {

// Scores are written in the synthesizer's terms: tones, noises, envelopes.
using namespace synth;

// One note of a loop: where it starts in the loop, how long it sounds, and
// its gains. A note that rings past the loop's end sounds on at its start.
struct Note {
    int64_t start;
    int64_t length;
    Sound sound;
    float gainLeft;
    float gainRight;
};

// What a score writes its notes into.
class ScoreWriter {
public:
    explicit ScoreWriter(int64_t loopFrames) : frames(loopFrames) {}

    void Add(int64_t start, const Sound& sound, float gain, float pan) {
        int64_t pos = start % frames;
        if (pos < 0) {
            pos += frames;
        }
        const auto [gl, gr] = PanGains(pan, gain);
        notes.push_back({pos, std::min(Voice(sound).Length(), frames), sound, gl, gr});
    }

    int64_t frames;
    std::vector<Note> notes;
};

inline void Play(ScoreWriter& c, int64_t start, const Tone& t) { c.Add(start, t, t.gain, t.pan); }
inline void Play(ScoreWriter& c, int64_t start, const Noise& nz) { c.Add(start, nz, nz.gain, nz.pan); }

struct Meter {
    int64_t beat;  // frames; both tempos divide the sample rate evenly
    int beatsPerBar;

    [[nodiscard]] int64_t Bar() const { return beat * beatsPerBar; }
};

enum class Beat { Weak, Strong, Cadence };

// Next melody note. Weak beats move a step (now and then a skip) along the
// scale; strong beats move to a chord tone; a phrase's last note settles on
// the chord's root or third. The phrase has an arch: it mostly climbs through
// its first half and falls through its second.
int NextPitch(Rng& rng, int previous, Beat beat, bool rising, const std::vector<int>& scale,
              const std::vector<int>& chord, int low, int high);

struct Rhythm {
    int start;   // in grid steps from the phrase's start
    int length;  // in grid steps
};

struct Chord {
    int bass;                 // midi
    std::vector<int> voices;  // midi, for pads and stabs
    std::vector<int> pitchClasses;
};

// A melody written from a rhythm: which rhythm, from which bar, with which
// seed for its choices (a reused seed repeats a phrase's shape over new
// chords, which the ear hears as a motif) and within which range.
struct Phrase {
    int bar;
    int rhythm;
    uint32_t seed;
    int low;
    int high;
};

// Writes a melody: each note a tone made by `voice` and, `echoDelay` later,
// its echo (quieter, panned to the other side).
template <size_t R, size_t P, class ChordAt, class ScaleOf, class VoiceOf>
void WriteMelody(ScoreWriter& c, const Meter& meter, int64_t grid, int stepsPerBar,
                 const std::array<std::vector<Rhythm>, R>& rhythms, const std::array<Phrase, P>& phrases, int first,
                 ChordAt chordAt, ScaleOf scaleOf, VoiceOf voiceOf, int64_t echoDelay, float echoGain) {
    int previous = first;
    for (const Phrase& phrase : phrases) {
        Rng choice(phrase.seed);
        const std::vector<Rhythm>& rhythm = rhythms[static_cast<size_t>(phrase.rhythm)];
        for (size_t i = 0; i < rhythm.size(); ++i) {
            const Rhythm r = rhythm[i];
            const Chord& chord = chordAt(phrase.bar + r.start / stepsPerBar);
            const Beat beat =
                i + 1 == rhythm.size() ? Beat::Cadence : (r.start % (stepsPerBar / 2) == 0 ? Beat::Strong : Beat::Weak);
            previous = NextPitch(choice, previous, beat, r.start < stepsPerBar, scaleOf(chord), chord.pitchClasses,
                                 phrase.low, phrase.high);
            const int64_t at = meter.Bar() * phrase.bar + grid * r.start;
            const Tone voice = voiceOf(previous, static_cast<float>(grid * r.length) / SR);
            Play(c, at, voice);
            Tone echo = voice;
            echo.gain *= echoGain;
            echo.pan = -0.4f;
            Play(c, at + echoDelay, echo);
        }
    }
}

}  // namespace art::score
