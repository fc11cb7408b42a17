// The two music loops: their scores, and the stream that plays them.
#include "art/Music.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "art/SoundArt.h"
#include "art/Synth.h"

namespace art {

namespace {

using namespace synth;

constexpr float MUSIC_PEAK_DB = -6.0f;
// Largest magnitudes of the unscaled mixes (MeasureMusicPeak).
constexpr float PEAK_BACKGROUND = 0x1.129cbep-1f;
constexpr float PEAK_GAME = 0x1.43cacep+0f;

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

void Play(ScoreWriter& c, int64_t start, const Tone& t) { c.Add(start, t, t.gain, t.pan); }
void Play(ScoreWriter& c, int64_t start, const Noise& nz) { c.Add(start, nz, nz.gain, nz.pan); }

// ---------------------------------------------------------------------------
// Music: both loops are written here from chord progressions; the melodies
// come from a few voice-leading rules driven by a fixed-seed generator.

struct Meter {
    int64_t beat;  // frames; both tempos divide the sample rate evenly
    int beatsPerBar;

    [[nodiscard]] int64_t Bar() const { return beat * beatsPerBar; }
};

bool HasPitchClass(const std::vector<int>& pitchClasses, int midi) {
    return std::find(pitchClasses.begin(), pitchClasses.end(), ((midi % 12) + 12) % 12) != pitchClasses.end();
}

enum class Beat { Weak, Strong, Cadence };

// Next melody note. Weak beats move a step (now and then a skip) along the
// scale; strong beats move to a chord tone; a phrase's last note settles on
// the chord's root or third. The phrase has an arch: it mostly climbs through
// its first half and falls through its second.
int NextPitch(Rng& rng, int previous, Beat beat, bool rising, const std::vector<int>& scale,
              const std::vector<int>& chord, int low, int high) {
    std::vector<int> pool;
    for (int m = low; m <= high; ++m) {
        if (HasPitchClass(scale, m)) {
            pool.push_back(m);
        }
    }
    const int last = static_cast<int>(pool.size()) - 1;
    const auto reflect = [last](int i) { return std::clamp(i < 0 ? -i : (i > last ? 2 * last - i : i), 0, last); };
    const int here =
        std::min(last, static_cast<int>(std::lower_bound(pool.begin(), pool.end(), previous) - pool.begin()));
    const int direction = (rng.Below(4) != 0) == rising ? 1 : -1;
    if (beat == Beat::Weak) {
        const int step = rng.Below(3) == 0 ? 2 : 1;
        return pool[static_cast<size_t>(reflect(here + direction * step))];
    }
    const size_t tones = beat == Beat::Cadence ? std::min<size_t>(2, chord.size()) : chord.size();
    const std::vector<int> goal(chord.begin(), chord.begin() + static_cast<std::ptrdiff_t>(tones));
    const auto find = [&](int from, int to) {
        for (int distance = from; distance <= to; ++distance) {
            for (int sign : {direction, -direction}) {
                const int i = here + sign * distance;
                if (i >= 0 && i <= last && HasPitchClass(goal, pool[static_cast<size_t>(i)])) {
                    return i;
                }
            }
        }
        return -1;
    };
    // A strong beat sometimes looks two steps away first, which varies the
    // size of its leaps; a cadence takes the nearest resolution.
    const int first = beat == Beat::Strong ? 1 + rng.Below(2) : 1;
    int found = find(first, last);
    if (found < 0) {
        found = find(1, first - 1);
    }
    return pool[static_cast<size_t>(found < 0 ? here : found)];
}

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

// ---------------------------------------------------------------------------
// Calm home-screen loop: 84 BPM, 16 bars in D major: pads, a soft arpeggio, a
// bass and, in the second half, a slow melody with an echo.

struct Span {
    int bars;
    Chord chord;
};

const std::vector<Span> BACKGROUND_CHORDS{
    {2, {38, {50, 57, 61, 66}, {2, 6, 9, 1}}},   // Dmaj7
    {2, {35, {54, 57, 59, 62}, {11, 2, 6, 9}}},  // Bm7
    {2, {43, {55, 59, 62, 66}, {7, 11, 2, 6}}},  // Gmaj7
    {1, {45, {57, 62, 64, 67}, {9, 2, 4, 7}}},   // A7sus4
    {1, {45, {57, 61, 64, 67}, {9, 1, 4, 7}}},   // A7
    {2, {40, {55, 59, 62, 64}, {4, 7, 11, 2}}},  // Em7
    {2, {42, {57, 61, 64, 66}, {6, 9, 1, 4}}},   // F#m7
    {2, {43, {55, 59, 62, 69}, {7, 11, 2, 9}}},  // Gadd9
    {1, {45, {57, 59, 64, 69}, {9, 11, 4}}},     // Asus2
    {1, {45, {57, 61, 64, 67}, {9, 1, 4, 7}}},   // A7
};
const std::vector<int> D_MAJOR{2, 4, 6, 7, 9, 11, 1};
constexpr std::array<float, 4> PAD_PANS{-0.5f, -0.15f, 0.15f, 0.5f};
// Indices into the chord's voices an octave up, plus two more an octave above.
constexpr std::array<int, 8> ARP_FIRST_HALF{0, 1, 2, 3, 4, 3, 2, 1};
constexpr std::array<int, 8> ARP_SECOND_HALF{0, 2, 4, 5, 3, 1, 2, 4};
// Melody over bars 9-16 in eighths; the third phrase reuses the first one's
// choices so the tune has something to come back to.
const std::array<std::vector<Rhythm>, 2> BACKGROUND_RHYTHMS{{
    {{0, 3}, {3, 1}, {4, 4}, {8, 2}, {10, 2}, {12, 4}},
    {{0, 4}, {4, 2}, {6, 2}, {8, 6}, {14, 2}},
}};
constexpr std::array<Phrase, 4> BACKGROUND_PHRASES{{
    {8, 0, 5, 71, 86},
    {10, 1, 6, 71, 86},
    {12, 0, 5, 71, 86},
    {14, 1, 7, 71, 86},
}};

Tone Pad(int midi, float seconds, float pan) {
    return {.wave = Wave::Soft,
            .freq = MidiHz(midi),
            .detuneCents = 6.0f,
            .env = {.attack = 1.0f, .decay = 1.5f, .sustain = 0.7f, .gate = seconds, .release = 1.8f},
            .gain = 0.11f,
            .pan = pan};
}

Tone SoftBass(int midi, float decay, float sustain, float gate, float release, float gain) {
    return {.wave = Wave::Soft,
            .freq = MidiHz(midi),
            .env = {.attack = 0.02f, .decay = decay, .sustain = sustain, .gate = gate, .release = release},
            .gain = gain};
}

Tone Arp(int midi, float gain, float pan) {
    constexpr float DECAY = 0.28f;
    return {.wave = Wave::Soft,
            .freq = MidiHz(midi),
            .env = {.attack = 0.003f, .decay = DECAY, .gate = 4.0f * DECAY, .release = 0.3f},
            .gain = gain,
            .pan = pan};
}

Tone SlowMelody(int midi, float length) {
    return {.freq = MidiHz(midi),
            .vibratoHz = 4.5f,
            .vibratoDepth = 0.003f,
            .env = {.attack = 0.06f, .decay = 0.4f, .sustain = 0.6f, .gate = length * 0.9f, .release = 0.5f},
            .gain = 0.2f,
            .pan = 0.1f};
}

void Background(ScoreWriter& c) {
    const Meter meter{SAMPLE_RATE * 60 / 84, 4};
    const float beat = static_cast<float>(meter.beat) / SR;
    Rng rng(84);
    std::vector<const Chord*> chordOfBar;
    int bar = 0;
    for (const Span& span : BACKGROUND_CHORDS) {
        const float spanSeconds = static_cast<float>(meter.Bar() * span.bars) / SR;
        for (size_t v = 0; v < span.chord.voices.size(); ++v)
            Play(c, meter.Bar() * bar, Pad(span.chord.voices[v], spanSeconds, PAD_PANS[v]));
        for (int b = 0; b < span.bars; ++b, ++bar) {
            chordOfBar.push_back(&span.chord);
            const int64_t barStart = meter.Bar() * bar;
            // Root held, then a pickup on the fourth beat: the fifth before a change, the octave otherwise.
            const int pickup = span.chord.bass + (b + 1 == span.bars ? 7 : 12);
            Play(c, barStart, SoftBass(span.chord.bass, 0.8f, 0.5f, 2.6f * beat, 0.3f, 0.35f));
            Play(c, barStart + meter.beat * 3, SoftBass(pickup, 0.5f, 0.4f, 0.8f * beat, 0.25f, 0.22f));
            std::vector<int> arpPool;
            for (int m : span.chord.voices) arpPool.push_back(m + 12);
            std::sort(arpPool.begin(), arpPool.end());
            arpPool.push_back(arpPool[0] + 12);
            arpPool.push_back(arpPool[1] + 12);
            const auto& pattern = bar < 8 ? ARP_FIRST_HALF : ARP_SECOND_HALF;
            for (int e = 0; e < 8; ++e) {
                const float accent = (e % 2 == 0) ? 1.0f : 0.75f;
                const float gain = 0.09f * accent * (0.92f + 0.16f * rng.Unit());
                Play(c, barStart + meter.beat * e / 2,
                     Arp(arpPool[static_cast<size_t>(pattern[static_cast<size_t>(e)])], gain,
                         e % 2 == 0 ? -0.3f : 0.3f));
            }
        }
    }
    WriteMelody(
        c, meter, meter.beat / 2, 8, BACKGROUND_RHYTHMS, BACKGROUND_PHRASES, 78,
        [&](int b) -> const Chord& { return *chordOfBar[static_cast<size_t>(b)]; },
        [](const Chord&) -> const std::vector<int>& { return D_MAJOR; }, SlowMelody, meter.beat * 3 / 2, 0.35f);
}

// ---------------------------------------------------------------------------
// Driving play loop: 140 BPM, 24 bars in A minor: drums, eighth-note bass,
// offbeat stabs and a lead that enters in bar 5.

const Chord AM{45, {57, 60, 64}, {9, 0, 4}};
const Chord F{41, {57, 60, 65}, {5, 9, 0}};
const Chord G{43, {55, 59, 62}, {7, 11, 2}};
const Chord DM{38, {57, 62, 65}, {2, 5, 9}};
const Chord E{40, {56, 59, 64}, {4, 8, 11}};
const Chord EM{40, {55, 59, 64}, {4, 7, 11}};
const std::vector<int> A_MINOR{9, 11, 0, 2, 4, 5, 7};
const std::vector<int> A_HARMONIC{9, 11, 0, 2, 4, 5, 8};  // over E
constexpr std::array<int, 8> BASS_OFFSETS{0, 0, 12, 0, 0, 12, 7, 12};
constexpr std::array<int, 4> STAB_STEPS{2, 6, 10, 14};

enum class Drum { Crash, Kick, Snare, Hat, OpenHat, LateHat };

// One drum stroke on the sixteenth grid; hats are played a little unevenly.
struct Hit {
    Drum drum;
    int step;
    float level = 1.0f;
};
using DrumBar = std::vector<Hit>;

// A fill's snares grow from half strength.
constexpr float FILL_START = 0.5f;
constexpr float FILL_RISE = 0.15f;

// The drum bars, each written in the order its strokes are mixed.
const DrumBar INTRO_EVEN{
    {Drum::Kick, 0},        {Drum::Kick, 6},       {Drum::Kick, 8},        {Drum::Snare, 4},      {Drum::Snare, 12},
    {Drum::Hat, 0, 0.1f},   {Drum::Hat, 2, 0.15f}, {Drum::Hat, 4, 0.1f},   {Drum::Hat, 6, 0.15f}, {Drum::Hat, 8, 0.1f},
    {Drum::Hat, 10, 0.15f}, {Drum::Hat, 12, 0.1f}, {Drum::Hat, 14, 0.15f},
};
const DrumBar INTRO_ODD{
    {Drum::Kick, 0},
    {Drum::Kick, 8},
    {Drum::Kick, 10},
    {Drum::Snare, 4},
    {Drum::Snare, 12},
    {Drum::Hat, 0, 0.1f},
    {Drum::Hat, 2, 0.15f},
    {Drum::Hat, 4, 0.1f},
    {Drum::Hat, 6, 0.15f},
    {Drum::Hat, 8, 0.1f},
    {Drum::Hat, 10, 0.15f},
    {Drum::Hat, 12, 0.1f},
    {Drum::OpenHat, 14, 0.15f},
};
const DrumBar INTRO_FILL{
    {Drum::Kick, 0},
    {Drum::Kick, 8},
    {Drum::Kick, 10},
    {Drum::Snare, 4},
    {Drum::Snare, 12, FILL_START},
    {Drum::Snare, 13, FILL_START + FILL_RISE * 1},
    {Drum::Snare, 14, FILL_START + FILL_RISE * 2},
    {Drum::Snare, 15, FILL_START + FILL_RISE * 3},
    {Drum::Hat, 0, 0.1f},
    {Drum::Hat, 2, 0.15f},
    {Drum::Hat, 4, 0.1f},
    {Drum::Hat, 6, 0.15f},
    {Drum::Hat, 8, 0.1f},
    {Drum::Hat, 10, 0.15f},
    {Drum::Hat, 12, 0.1f},
    {Drum::Hat, 14, 0.15f},
};
const DrumBar GROOVE_EVEN{
    {Drum::Kick, 0},       {Drum::Kick, 4},        {Drum::Kick, 8},
    {Drum::Kick, 12},      {Drum::Snare, 4},       {Drum::Snare, 12},
    {Drum::Hat, 0, 0.1f},  {Drum::Hat, 2, 0.15f},  {Drum::Hat, 4, 0.1f},
    {Drum::Hat, 6, 0.15f}, {Drum::Hat, 8, 0.1f},   {Drum::Hat, 10, 0.15f},
    {Drum::Hat, 12, 0.1f}, {Drum::Hat, 14, 0.15f}, {Drum::LateHat, 15, 0.06f},
};
const DrumBar GROOVE_ODD{
    {Drum::Kick, 0},
    {Drum::Kick, 4},
    {Drum::Kick, 8},
    {Drum::Kick, 12},
    {Drum::Snare, 4},
    {Drum::Snare, 12},
    {Drum::Hat, 0, 0.1f},
    {Drum::Hat, 2, 0.15f},
    {Drum::Hat, 4, 0.1f},
    {Drum::Hat, 6, 0.15f},
    {Drum::Hat, 8, 0.1f},
    {Drum::Hat, 10, 0.15f},
    {Drum::Hat, 12, 0.1f},
    {Drum::OpenHat, 14, 0.15f},
    {Drum::LateHat, 15, 0.06f},
};
const DrumBar GROOVE_FILL{
    {Drum::Kick, 0},
    {Drum::Kick, 4},
    {Drum::Kick, 8},
    {Drum::Snare, 4},
    {Drum::Snare, 12, FILL_START},
    {Drum::Snare, 13, FILL_START + FILL_RISE * 1},
    {Drum::Snare, 14, FILL_START + FILL_RISE * 2},
    {Drum::Snare, 15, FILL_START + FILL_RISE * 3},
    {Drum::Hat, 0, 0.1f},
    {Drum::Hat, 2, 0.15f},
    {Drum::Hat, 4, 0.1f},
    {Drum::Hat, 6, 0.15f},
    {Drum::Hat, 8, 0.1f},
    {Drum::Hat, 10, 0.15f},
    {Drum::Hat, 12, 0.1f},
    {Drum::Hat, 14, 0.15f},
    {Drum::LateHat, 15, 0.06f},
};

// A bar of the loop: its chord, its drums, whether a crash opens it and
// whether the chord stabs play.
struct GameBar {
    const Chord* chord;
    const DrumBar* drums;
    bool crash;
    bool stabs;
};
const std::array<GameBar, 24> GAME_BARS{{
    // A
    {&AM, &INTRO_EVEN, true, false},
    {&AM, &INTRO_ODD, false, false},
    {&F, &INTRO_EVEN, false, false},
    {&G, &INTRO_ODD, false, false},
    {&AM, &INTRO_EVEN, false, true},
    {&AM, &INTRO_ODD, false, true},
    {&DM, &INTRO_EVEN, false, true},
    {&E, &INTRO_FILL, false, true},
    // B
    {&F, &GROOVE_EVEN, true, true},
    {&G, &GROOVE_ODD, false, true},
    {&EM, &GROOVE_EVEN, false, true},
    {&AM, &GROOVE_ODD, false, true},
    {&F, &GROOVE_EVEN, false, true},
    {&G, &GROOVE_ODD, false, true},
    {&E, &GROOVE_EVEN, false, true},
    {&E, &GROOVE_FILL, false, true},
    // C
    {&DM, &GROOVE_EVEN, true, true},
    {&EM, &GROOVE_ODD, false, true},
    {&F, &GROOVE_EVEN, false, true},
    {&G, &GROOVE_ODD, false, true},
    {&AM, &GROOVE_EVEN, false, true},
    {&F, &GROOVE_ODD, false, true},
    {&G, &GROOVE_EVEN, false, true},
    {&E, &GROOVE_FILL, false, true},
}};

// Lead: two-bar phrases on a sixteenth grid.
const std::array<std::vector<Rhythm>, 3> LEAD_RHYTHMS{{
    {{0, 4}, {4, 2}, {6, 2}, {8, 4}, {12, 2}, {14, 2}, {16, 6}, {22, 2}, {24, 4}, {28, 4}},
    {{0, 2}, {2, 2}, {4, 2}, {6, 4}, {10, 2}, {12, 4}, {16, 2}, {18, 2}, {20, 4}, {24, 8}},
    {{0, 6}, {6, 2}, {8, 2}, {10, 2}, {12, 4}, {16, 4}, {20, 4}, {24, 2}, {26, 6}},
}};
constexpr std::array<Phrase, 10> LEAD_PHRASES{{
    {4, 0, 1, 67, 81},
    {6, 1, 2, 67, 81},  // A
    {8, 0, 3, 67, 81},
    {10, 2, 4, 67, 81},
    {12, 0, 3, 67, 81},
    {14, 1, 5, 67, 81},  // B
    {16, 0, 1, 72, 86},
    {18, 2, 6, 72, 86},
    {20, 0, 3, 72, 86},
    {22, 1, 7, 67, 83},  // C
}};

void PlayDrum(ScoreWriter& c, int64_t at, const Hit& hit, Rng& rng) {
    const auto noise = [](Pass pass, float cutoff, float damping, Adsr env, float gain, float pan, uint32_t seed) {
        return Noise{
            .pass = pass, .cutoff = cutoff, .damping = damping, .env = env, .gain = gain, .pan = pan, .seed = seed};
    };
    const auto hat = [&](float decay, float level) {
        Play(c, at,
             noise(Pass::High, 8000.0f, 0.7071f,
                   {.attack = 0.0005f, .decay = decay, .gate = decay * 3.0f, .release = decay}, level, 0.3f,
                   31u + static_cast<uint32_t>(hit.step / 2 % 4)));
    };
    switch (hit.drum) {
        case Drum::Crash:
            for (float pan : {-0.25f, 0.25f})
                Play(c, at,
                     noise(Pass::High, 5000.0f, 0.7071f,
                           {.attack = 0.001f, .decay = 0.6f, .gate = 1.8f, .release = 0.4f}, 0.18f, pan,
                           pan < 0.0f ? 41u : 43u));
            break;
        case Drum::Kick:
            Play(c, at,
                 Tone{.freq = 160.0f,
                      .glideTo = 48.0f,
                      .glideTime = 0.06f,
                      .env = {.attack = 0.001f, .decay = 0.12f, .gate = 0.25f, .release = 0.05f},
                      .gain = 0.9f});
            Play(c, at,
                 noise(Pass::Low, 3000.0f, 0.7071f,
                       {.attack = 0.0005f, .decay = 0.003f, .gate = 0.006f, .release = 0.003f}, 0.2f, 0.0f, 21));
            break;
        case Drum::Snare:
            Play(c, at,
                 Tone{.wave = Wave::Soft,
                      .freq = 220.0f,
                      .glideTo = 180.0f,
                      .glideTime = 0.05f,
                      .env = {.attack = 0.001f, .decay = 0.04f, .gate = 0.12f, .release = 0.03f},
                      .gain = 0.35f * hit.level,
                      .pan = 0.05f});
            Play(c, at,
                 noise(Pass::Band, 3500.0f, 0.6f, {.attack = 0.001f, .decay = 0.07f, .gate = 0.2f, .release = 0.05f},
                       0.5f * hit.level, 0.05f, 23u + static_cast<uint32_t>(hit.step)));
            break;
        case Drum::Hat:
            hat(0.018f, hit.level * (0.9f + 0.2f * rng.Unit()));
            break;
        case Drum::OpenHat:
            hat(0.12f, hit.level * (0.9f + 0.2f * rng.Unit()));
            break;
        case Drum::LateHat:
            hat(0.012f, hit.level);
            break;
    }
}

Tone PluckedBass(int midi, float gate, float gain) {
    return {.wave = Wave::Saw,
            .freq = MidiHz(midi),
            .env = {.attack = 0.003f, .decay = 0.12f, .sustain = 0.5f, .gate = gate, .release = 0.05f},
            .cutoff = 350.0f,
            .cutoffEnv = 1500.0f,
            .cutoffDecay = 0.08f,
            .gain = gain};
}

Tone Stab(int midi, float pan) {
    return {.wave = Wave::Brass,
            .freq = MidiHz(midi),
            .env = {.attack = 0.003f, .decay = 0.08f, .sustain = 0.2f, .gate = 0.12f, .release = 0.06f},
            .cutoff = 1800.0f,
            .cutoffEnv = 1500.0f,
            .cutoffDecay = 0.05f,
            .gain = 0.08f,
            .pan = pan};
}

Tone Lead(int midi, float length) {
    return {.wave = Wave::Square,
            .freq = MidiHz(midi),
            .detuneCents = 5.0f,
            .vibratoHz = 5.5f,
            .vibratoDepth = 0.0035f,
            .env = {.attack = 0.008f, .decay = 0.15f, .sustain = 0.55f, .gate = length * 0.85f, .release = 0.07f},
            .cutoff = 2600.0f,
            .cutoffEnv = 1500.0f,
            .cutoffDecay = 0.1f,
            .gain = 0.22f,
            .pan = 0.1f};
}

void GameLoop(ScoreWriter& c) {
    const Meter meter{SAMPLE_RATE * 60 / 140, 4};
    const int64_t step = meter.beat / 4;  // sixteenth
    Rng rng(140);
    for (size_t b = 0; b < GAME_BARS.size(); ++b) {
        const GameBar& bar = GAME_BARS[b];
        const int64_t barStart = meter.Bar() * static_cast<int64_t>(b);
        if (bar.crash) PlayDrum(c, barStart, {Drum::Crash, 0}, rng);
        for (const Hit& hit : *bar.drums) PlayDrum(c, barStart + step * hit.step, hit, rng);
        for (int i = 0; i < 8; ++i)
            Play(c, barStart + step * 2 * i,
                 PluckedBass(bar.chord->bass - 12 + BASS_OFFSETS[static_cast<size_t>(i)],
                             static_cast<float>(step * 2) / SR * 0.85f, i % 2 == 0 ? 0.45f : 0.38f));
        if (bar.stabs)
            for (int s : STAB_STEPS)
                for (size_t v = 0; v < bar.chord->voices.size(); ++v)
                    Play(c, barStart + step * s, Stab(bar.chord->voices[v], -0.3f + 0.3f * static_cast<float>(v)));
    }
    WriteMelody(
        c, meter, step, 16, LEAD_RHYTHMS, LEAD_PHRASES, 72,
        [](int b) -> const Chord& { return *GAME_BARS[static_cast<size_t>(b)].chord; },
        [](const Chord& chord) -> const std::vector<int>& { return &chord == &E ? A_HARMONIC : A_MINOR; }, Lead,
        step * 3, 0.3f);
}

struct MusicRecipe {
    std::string_view name;
    int bpm;
    int bars;
    void (*write)(ScoreWriter&);
    float peak;  // of the unscaled mix; checked against a rendering by the tests
};

constexpr std::array<MusicRecipe, 2> MUSIC{{
    {"background", 84, 16, Background, PEAK_BACKGROUND},
    {"m_game_bg", 140, 24, GameLoop, PEAK_GAME},
}};

const MusicRecipe& Recipe(std::string_view name) {
    for (const MusicRecipe& r : MUSIC) {
        if (r.name == name) {
            return r;
        }
    }
    throw std::invalid_argument("unknown music: " + std::string(name));
}

// A score written out: its notes in the order written (the order they are
// summed in, so every run adds the same floats the same way) and by start.
struct Score {
    int64_t frames = 0;
    std::vector<Note> notes;
    std::vector<size_t> byStart;
    float scale = 0.0f;
};

const Score& ScoreOf(std::string_view name) {
    static const std::array<Score, MUSIC.size()> scores = [] {
        std::array<Score, MUSIC.size()> all;
        for (size_t i = 0; i < MUSIC.size(); ++i) {
            const MusicRecipe& r = MUSIC[i];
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
            std::stable_sort(s.byStart.begin(), s.byStart.end(),
                             [&s](size_t a, size_t b) { return s.notes[a].start < s.notes[b].start; });
            s.scale = PeakScale(r.peak, MUSIC_PEAK_DB);
        }
        return all;
    }();
    const MusicRecipe& r = Recipe(name);
    return scores[static_cast<size_t>(&r - MUSIC.data())];
}

}  // namespace

// The notes sounding now, each a voice rendered block by block from its own
// onset (as a whole rendering would), kept in the order the score wrote them.
struct MusicStream::State {
    struct Sounding {
        size_t note;
        int64_t begin;  // loop frame of its onset; below 0 for a note from the last round
        Voice voice;
        int64_t rendered = 0;
        std::array<float, BLOCK> block{};
        int blockFill = 0;
        int blockRead = 0;

        // Copies the voice's next n samples.
        void Pull(float* out, int64_t n) {
            while (n > 0) {
                if (blockRead == blockFill) {
                    blockFill = static_cast<int>(std::min<int64_t>(BLOCK, voice.Length() - rendered));
                    voice.Render(block.data(), blockFill);
                    rendered += blockFill;
                    blockRead = 0;
                }
                const int k = static_cast<int>(std::min<int64_t>(n, blockFill - blockRead));
                std::copy_n(block.data() + blockRead, k, out);
                out += k;
                blockRead += k;
                n -= k;
            }
        }
    };

    explicit State(const Score& s) : score(s) { slots.reserve(64); }

    void Start(size_t note, int64_t begin) {
        size_t slot = 0;
        if (!free.empty()) {
            slot = free.back();
            free.pop_back();
            slots[slot].emplace(Sounding{note, begin, Voice(score.notes[note].sound)});
        } else {
            slot = slots.size();
            slots.emplace_back(std::in_place, Sounding{note, begin, Voice(score.notes[note].sound)});
        }
        const auto at = std::upper_bound(order.begin(), order.end(), note,
                                         [this](size_t n, size_t s) { return n < slots[s]->note; });
        order.insert(at, slot);
    }

    void Seek(int64_t frame) {
        for (size_t s : order) {
            slots[s].reset();
            free.push_back(s);
        }
        order.clear();
        pos = ((frame % score.frames) + score.frames) % score.frames;
        std::array<float, BLOCK> skip;
        for (size_t i = 0; i < score.notes.size(); ++i) {
            const Note& n = score.notes[i];
            for (int64_t begin : {n.start, n.start - score.frames}) {
                if (begin <= pos && pos < begin + n.length) {
                    Start(i, begin);
                    Sounding& s = *slots[order[Rank(i)]];
                    for (int64_t left = pos - begin; left > 0;) {
                        const int64_t k = std::min<int64_t>(left, BLOCK);
                        s.Pull(skip.data(), k);
                        left -= k;
                    }
                }
            }
        }
        next = static_cast<size_t>(std::upper_bound(score.byStart.begin(), score.byStart.end(), pos,
                                                    [this](int64_t p, size_t i) { return p < score.notes[i].start; }) -
                                   score.byStart.begin());
    }

    size_t Rank(size_t note) const {
        for (size_t r = 0; r < order.size(); ++r) {
            if (slots[order[r]]->note == note) {
                return r;
            }
        }
        return 0;
    }

    // Mixes the next k frames (k <= BLOCK, not past the loop's end) into left/right.
    void Mix(int k) {
        std::fill_n(left.begin(), k, 0.0f);
        std::fill_n(right.begin(), k, 0.0f);
        while (next < score.byStart.size() && score.notes[score.byStart[next]].start < pos + k) {
            Start(score.byStart[next], score.notes[score.byStart[next]].start);
            ++next;
        }
        std::array<float, BLOCK> mono;
        for (size_t r = 0; r < order.size();) {
            Sounding& s = *slots[order[r]];
            const Note& n = score.notes[s.note];
            const int64_t from = std::max(pos, s.begin);
            const int64_t to = std::min(pos + k, s.begin + n.length);
            if (to > from) {
                s.Pull(mono.data(), to - from);
                AddScaled(left.data() + (from - pos), mono.data(), to - from, n.gainLeft);
                AddScaled(right.data() + (from - pos), mono.data(), to - from, n.gainRight);
            }
            if (s.begin + n.length <= pos + k) {
                slots[order[r]].reset();
                free.push_back(order[r]);
                order.erase(order.begin() + static_cast<std::ptrdiff_t>(r));
            } else {
                ++r;
            }
        }
        pos += k;
        if (pos == score.frames) {
            pos = 0;
            next = 0;
            for (size_t slot : order) {
                slots[slot]->begin -= score.frames;
            }
        }
    }

    int Chunk(int64_t wanted) const { return static_cast<int>(std::min<int64_t>({wanted, BLOCK, score.frames - pos})); }

    const Score& score;
    int64_t pos = 0;
    size_t next = 0;
    std::vector<std::optional<Sounding>> slots;
    std::vector<size_t> free;
    std::vector<size_t> order;  // slots of the sounding notes, in the score's order
    std::array<float, BLOCK> left{};
    std::array<float, BLOCK> right{};
};

MusicStream::MusicStream(std::string_view name) : state_(std::make_unique<State>(ScoreOf(name))) { state_->Seek(0); }

MusicStream::~MusicStream() = default;

int64_t MusicStream::Frames() const { return state_->score.frames; }

int64_t MusicStream::Position() const { return state_->pos; }

void MusicStream::Seek(int64_t frame) { state_->Seek(frame); }

void MusicStream::Render(int16_t* out, int64_t frames) {
    State& s = *state_;
    while (frames > 0) {
        const int k = s.Chunk(frames);
        s.Mix(k);
        for (int i = 0; i < k; ++i) {
            out[2 * i] = Quantize(s.left[static_cast<size_t>(i)], s.score.scale);
            out[2 * i + 1] = Quantize(s.right[static_cast<size_t>(i)], s.score.scale);
        }
        out += 2 * k;
        frames -= k;
    }
}

int64_t MusicFrames(std::string_view name) { return ScoreOf(name).frames; }

float MusicPeak(std::string_view name) { return Recipe(name).peak; }

float MeasureMusicPeak(std::string_view name) {
    MusicStream::State s(ScoreOf(name));
    s.Seek(0);
    float peak = 0.0f;
    for (int64_t done = 0; done < s.score.frames;) {
        const int k = s.Chunk(s.score.frames - done);
        s.Mix(k);
        for (int i = 0; i < k; ++i) {
            peak = std::max(
                peak, std::max(std::fabs(s.left[static_cast<size_t>(i)]), std::fabs(s.right[static_cast<size_t>(i)])));
        }
        done += k;
    }
    return peak;
}

const std::vector<std::string_view>& MusicNames() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> n;
        for (const MusicRecipe& r : MUSIC) n.push_back(r.name);
        return n;
    }();
    return names;
}

PcmClip MakeMusic(std::string_view name) {
    MusicStream stream(name);
    PcmClip clip;
    clip.name = std::string(name);
    clip.samples.resize(static_cast<size_t>(stream.Frames()) * 2);
    stream.Render(clip.samples.data(), stream.Frames());
    return clip;
}

}  // namespace art
