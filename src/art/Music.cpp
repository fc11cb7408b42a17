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

// Calm home-screen loop: 84 BPM, 16 bars, pads, a soft arpeggio, a bass and,
// in the second half, a slow melody with an echo.
void Background(ScoreWriter& c) {
    const Meter meter{SAMPLE_RATE * 60 / 84, 4};
    struct Span {
        int bars;
        Chord chord;
    };
    const std::vector<Span> progression{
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
    const std::vector<int> scale{2, 4, 6, 7, 9, 11, 1};  // D major
    constexpr std::array<float, 4> PAD_PANS{-0.5f, -0.15f, 0.15f, 0.5f};
    constexpr std::array<int, 8> ARP_FIRST{0, 1, 2, 3, 4, 3, 2, 1};
    constexpr std::array<int, 8> ARP_SECOND{0, 2, 4, 5, 3, 1, 2, 4};

    Rng rng(84);
    std::vector<const Chord*> chordOfBar;
    int bar = 0;
    for (const Span& span : progression) {
        const int64_t start = meter.Bar() * bar;
        const float spanSeconds = static_cast<float>(meter.Bar() * span.bars) / SR;
        for (size_t v = 0; v < span.chord.voices.size(); ++v) {
            Play(c, start,
                 Tone{.wave = Wave::Soft,
                      .freq = MidiHz(span.chord.voices[v]),
                      .detuneCents = 6.0f,
                      .env = {.attack = 1.0f, .decay = 1.5f, .sustain = 0.7f, .gate = spanSeconds, .release = 1.8f},
                      .gain = 0.11f,
                      .pan = PAD_PANS[v]});
        }
        for (int b = 0; b < span.bars; ++b) {
            chordOfBar.push_back(&span.chord);
            const int64_t barStart = meter.Bar() * (bar + b);
            const float beat = static_cast<float>(meter.beat) / SR;
            const bool lastOfSpan = b + 1 == span.bars;
            // Root held, then a pickup on the fourth beat: the fifth before a change, the octave otherwise.
            const int pickup = span.chord.bass + (lastOfSpan ? 7 : 12);
            Play(c, barStart,
                 Tone{.wave = Wave::Soft,
                      .freq = MidiHz(span.chord.bass),
                      .env = {.attack = 0.02f, .decay = 0.8f, .sustain = 0.5f, .gate = 2.6f * beat, .release = 0.3f},
                      .gain = 0.35f});
            Play(c, barStart + meter.beat * 3,
                 Tone{.wave = Wave::Soft,
                      .freq = MidiHz(pickup),
                      .env = {.attack = 0.02f, .decay = 0.5f, .sustain = 0.4f, .gate = 0.8f * beat, .release = 0.25f},
                      .gain = 0.22f});

            std::vector<int> arpPool;
            for (int m : span.chord.voices) {
                arpPool.push_back(m + 12);
            }
            std::sort(arpPool.begin(), arpPool.end());
            arpPool.push_back(arpPool[0] + 12);
            arpPool.push_back(arpPool[1] + 12);
            const auto& pattern = (bar + b) < 8 ? ARP_FIRST : ARP_SECOND;
            for (int e = 0; e < 8; ++e) {
                const float accent = (e % 2 == 0) ? 1.0f : 0.75f;
                const float gain = 0.09f * accent * (0.92f + 0.16f * rng.Unit());
                const int midi = arpPool[static_cast<size_t>(pattern[static_cast<size_t>(e)])];
                const float decay = 0.28f;
                Play(c, barStart + meter.beat * e / 2,
                     Tone{.wave = Wave::Soft,
                          .freq = MidiHz(midi),
                          .env = {.attack = 0.003f, .decay = decay, .gate = 4.0f * decay, .release = 0.3f},
                          .gain = gain,
                          .pan = (e % 2 == 0) ? -0.3f : 0.3f});
            }
        }
        bar += span.bars;
    }

    // Melody over bars 9-16, two-bar phrases on a beat grid; the third phrase
    // reuses the first one's choices so the tune has something to come back to.
    const std::array<std::vector<Rhythm>, 2> rhythms{{
        {{0, 3}, {3, 1}, {4, 4}, {8, 2}, {10, 2}, {12, 4}},  // in eighths
        {{0, 4}, {4, 2}, {6, 2}, {8, 6}, {14, 2}},
    }};
    struct Phrase {
        int bar;
        int rhythm;
        uint32_t seed;
    };
    constexpr std::array<Phrase, 4> PHRASES{{{8, 0, 5}, {10, 1, 6}, {12, 0, 5}, {14, 1, 7}}};
    const int64_t eighth = meter.beat / 2;
    int previous = 78;
    for (const Phrase& phrase : PHRASES) {
        Rng choice(phrase.seed);
        const std::vector<Rhythm>& rhythm = rhythms[static_cast<size_t>(phrase.rhythm)];
        for (size_t i = 0; i < rhythm.size(); ++i) {
            const Rhythm r = rhythm[i];
            const int barIndex = phrase.bar + r.start / 8;
            const Chord& chord = *chordOfBar[static_cast<size_t>(barIndex)];
            const Beat beat = i + 1 == rhythm.size() ? Beat::Cadence : (r.start % 4 == 0 ? Beat::Strong : Beat::Weak);
            previous = NextPitch(choice, previous, beat, r.start < 8, scale, chord.pitchClasses, 71, 86);
            const int64_t at = meter.Bar() * phrase.bar + eighth * r.start;
            const float gate = static_cast<float>(eighth * r.length) / SR * 0.9f;
            const Tone voice{.freq = MidiHz(previous),
                             .vibratoHz = 4.5f,
                             .vibratoDepth = 0.003f,
                             .env = {.attack = 0.06f, .decay = 0.4f, .sustain = 0.6f, .gate = gate, .release = 0.5f},
                             .gain = 0.2f,
                             .pan = 0.1f};
            Play(c, at, voice);
            Tone echo = voice;
            echo.gain *= 0.35f;
            echo.pan = -0.4f;
            Play(c, at + meter.beat * 3 / 2, echo);
        }
    }
}

// Driving play loop: 140 BPM, 24 bars in A minor: drums, eighth-note bass,
// offbeat stabs and a lead that enters in bar 5.
void GameLoop(ScoreWriter& c) {
    const Meter meter{SAMPLE_RATE * 60 / 140, 4};
    const int64_t step = meter.beat / 4;  // sixteenth
    const Chord am{45, {57, 60, 64}, {9, 0, 4}};
    const Chord f{41, {57, 60, 65}, {5, 9, 0}};
    const Chord g{43, {55, 59, 62}, {7, 11, 2}};
    const Chord dm{38, {57, 62, 65}, {2, 5, 9}};
    const Chord e{40, {56, 59, 64}, {4, 8, 11}};
    const Chord em{40, {55, 59, 64}, {4, 7, 11}};
    const std::vector<const Chord*> bars{
        &am, &am, &f,  &g,  &am, &am, &dm, &e,  // A
        &f,  &g,  &em, &am, &f,  &g,  &e,  &e,  // B
        &dm, &em, &f,  &g,  &am, &f,  &g,  &e,  // C
    };
    const std::vector<int> minor{9, 11, 0, 2, 4, 5, 7};
    const std::vector<int> harmonic{9, 11, 0, 2, 4, 5, 8};
    constexpr std::array<int, 8> BASS_OFFSETS{0, 0, 12, 0, 0, 12, 7, 12};

    Rng rng(140);
    for (size_t barIndex = 0; barIndex < bars.size(); ++barIndex) {
        const int bar = static_cast<int>(barIndex);
        const Chord& chord = *bars[barIndex];
        const int64_t barStart = meter.Bar() * bar;
        const bool intro = bar < 8;
        const bool fill = bar % 8 == 7;

        // Drums
        const auto kick = [&](int s) {
            Play(c, barStart + step * s,
                 Tone{.freq = 160.0f,
                      .glideTo = 48.0f,
                      .glideTime = 0.06f,
                      .env = {.attack = 0.001f, .decay = 0.12f, .gate = 0.25f, .release = 0.05f},
                      .gain = 0.9f});
            Play(c, barStart + step * s,
                 Noise{.pass = Pass::Low,
                       .cutoff = 3000.0f,
                       .env = {.attack = 0.0005f, .decay = 0.003f, .gate = 0.006f, .release = 0.003f},
                       .gain = 0.2f,
                       .seed = 21});
        };
        const auto snare = [&](int s, float gain) {
            Play(c, barStart + step * s,
                 Tone{.wave = Wave::Soft,
                      .freq = 220.0f,
                      .glideTo = 180.0f,
                      .glideTime = 0.05f,
                      .env = {.attack = 0.001f, .decay = 0.04f, .gate = 0.12f, .release = 0.03f},
                      .gain = 0.35f * gain,
                      .pan = 0.05f});
            Play(c, barStart + step * s,
                 Noise{.pass = Pass::Band,
                       .cutoff = 3500.0f,
                       .damping = 0.6f,
                       .env = {.attack = 0.001f, .decay = 0.07f, .gate = 0.2f, .release = 0.05f},
                       .gain = 0.5f * gain,
                       .pan = 0.05f,
                       .seed = 23u + static_cast<uint32_t>(s)});
        };
        const auto hat = [&](int s, float gain, float decay) {
            Play(c, barStart + step * s,
                 Noise{.pass = Pass::High,
                       .cutoff = 8000.0f,
                       .env = {.attack = 0.0005f, .decay = decay, .gate = decay * 3.0f, .release = decay},
                       .gain = gain,
                       .pan = 0.3f,
                       .seed = 31u + static_cast<uint32_t>(s / 2 % 4)});
        };
        if (bar % 8 == 0) {
            for (float pan : {-0.25f, 0.25f}) {
                Play(c, barStart,
                     Noise{.pass = Pass::High,
                           .cutoff = 5000.0f,
                           .env = {.attack = 0.001f, .decay = 0.6f, .gate = 1.8f, .release = 0.4f},
                           .gain = 0.18f,
                           .pan = pan,
                           .seed = pan < 0.0f ? 41u : 43u});
            }
        }
        if (intro) {
            for (int s : (bar % 2 == 0) ? std::array<int, 3>{0, 6, 8} : std::array<int, 3>{0, 8, 10}) {
                kick(s);
            }
        } else {
            for (int s : {0, 4, 8, 12}) {
                if (!(fill && s == 12)) {
                    kick(s);
                }
            }
        }
        snare(4, 1.0f);
        if (fill) {
            for (int s = 12; s < 16; ++s) {
                snare(s, 0.5f + 0.15f * static_cast<float>(s - 12));
            }
        } else {
            snare(12, 1.0f);
        }
        for (int s = 0; s < 16; s += 2) {
            const bool openHat = s == 14 && bar % 2 == 1 && !fill;
            hat(s, (s % 4 == 0 ? 0.1f : 0.15f) * (0.9f + 0.2f * rng.Unit()), openHat ? 0.12f : 0.018f);
        }
        if (!intro) {
            hat(15, 0.06f, 0.012f);
        }

        // Bass: eighths, plucked by a closing filter.
        for (int i = 0; i < 8; ++i) {
            const float gate = static_cast<float>(step * 2) / SR * 0.85f;
            Play(c, barStart + step * 2 * i,
                 Tone{.wave = Wave::Saw,
                      .freq = MidiHz(chord.bass - 12 + BASS_OFFSETS[static_cast<size_t>(i)]),
                      .env = {.attack = 0.003f, .decay = 0.12f, .sustain = 0.5f, .gate = gate, .release = 0.05f},
                      .cutoff = 350.0f,
                      .cutoffEnv = 1500.0f,
                      .cutoffDecay = 0.08f,
                      .gain = i % 2 == 0 ? 0.45f : 0.38f});
        }

        // Offbeat chord stabs once the groove is established.
        if (!intro || bar >= 4) {
            for (int s : {2, 6, 10, 14}) {
                for (size_t v = 0; v < chord.voices.size(); ++v) {
                    Play(
                        c, barStart + step * s,
                        Tone{
                            .wave = Wave::Brass,
                            .freq = MidiHz(chord.voices[v]),
                            .env = {.attack = 0.003f, .decay = 0.08f, .sustain = 0.2f, .gate = 0.12f, .release = 0.06f},
                            .cutoff = 1800.0f,
                            .cutoffEnv = 1500.0f,
                            .cutoffDecay = 0.05f,
                            .gain = 0.08f,
                            .pan = -0.3f + 0.3f * static_cast<float>(v)});
                }
            }
        }
    }

    // Lead: two-bar phrases on a sixteenth grid. Reusing a seed repeats the
    // phrase's choices over new chords, which the ear hears as a motif.
    const std::array<std::vector<Rhythm>, 3> rhythms{{
        {{0, 4}, {4, 2}, {6, 2}, {8, 4}, {12, 2}, {14, 2}, {16, 6}, {22, 2}, {24, 4}, {28, 4}},
        {{0, 2}, {2, 2}, {4, 2}, {6, 4}, {10, 2}, {12, 4}, {16, 2}, {18, 2}, {20, 4}, {24, 8}},
        {{0, 6}, {6, 2}, {8, 2}, {10, 2}, {12, 4}, {16, 4}, {20, 4}, {24, 2}, {26, 6}},
    }};
    struct Phrase {
        int bar;
        int rhythm;
        uint32_t seed;
        int low;
        int high;
    };
    constexpr std::array<Phrase, 10> PHRASES{{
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
    int previous = 72;
    for (const Phrase& phrase : PHRASES) {
        Rng choice(phrase.seed);
        const std::vector<Rhythm>& rhythm = rhythms[static_cast<size_t>(phrase.rhythm)];
        for (size_t i = 0; i < rhythm.size(); ++i) {
            const Rhythm r = rhythm[i];
            const int barIndex = phrase.bar + r.start / 16;
            const Chord& chord = *bars[static_cast<size_t>(barIndex)];
            const std::vector<int>& scale = &chord == &e ? harmonic : minor;
            const Beat beat = i + 1 == rhythm.size() ? Beat::Cadence : (r.start % 8 == 0 ? Beat::Strong : Beat::Weak);
            previous =
                NextPitch(choice, previous, beat, r.start < 16, scale, chord.pitchClasses, phrase.low, phrase.high);
            const int64_t at = meter.Bar() * phrase.bar + step * r.start;
            const float gate = static_cast<float>(step * r.length) / SR * 0.85f;
            const Tone voice{
                .wave = Wave::Square,
                .freq = MidiHz(previous),
                .detuneCents = 5.0f,
                .vibratoHz = 5.5f,
                .vibratoDepth = 0.0035f,
                .env = {.attack = 0.008f, .decay = 0.15f, .sustain = 0.55f, .gate = gate, .release = 0.07f},
                .cutoff = 2600.0f,
                .cutoffEnv = 1500.0f,
                .cutoffDecay = 0.1f,
                .gain = 0.22f,
                .pan = 0.1f};
            Play(c, at, voice);
            Tone echo = voice;
            echo.gain *= 0.3f;
            echo.pan = -0.4f;
            Play(c, at + step * 3, echo);
        }
    }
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
