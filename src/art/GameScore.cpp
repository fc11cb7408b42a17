// The driving play loop.
#include <array>
#include <vector>

#include "art/ScoreWriter.h"
#include "art/Scores.h"

namespace art::score {

namespace {

// Driving play loop: 140 BPM, 24 bars in A minor: drums, eighth-note bass,
// offbeat stabs and a lead that enters in bar 5.

const Chord AM{45, {57, 60, 64}, {9, 0, 4}};
// The voices are inverted to stay between 55 and 65, so the stabs move little from chord to chord.
// The last list holds the same notes modulo 12, root first: here 65, 57 and 60 give 5, 9 and 0.
const Chord F{41, {57, 60, 65}, {5, 9, 0}};
const Chord G{43, {55, 59, 62}, {7, 11, 2}};
const Chord DM{38, {57, 62, 65}, {2, 5, 9}};
const Chord E{40, {56, 59, 64}, {4, 8, 11}};
const Chord EM{40, {55, 59, 64}, {4, 7, 11}};
const std::vector<int> A_MINOR{9, 11, 0, 2, 4, 5, 7};
// The seventh is raised from 7 to 8 to match E, whose voice 56 is 8 modulo 12; the plain 7 would
// clash with it by a semitone.
const std::vector<int> A_HARMONIC{9, 11, 0, 2, 4, 5, 8};  // over E
// Semitones above the chord's bass lowered by an octave, one per eighth. Over AM the bass of 45
// drops to 33 and the bar plays 33, 33, 45, 33, 33, 45, 40, 45.
constexpr std::array<int, 8> BASS_OFFSETS{0, 0, 12, 0, 0, 12, 7, 12};
// Halfway through each four-step beat, so the stabs answer the beat instead of doubling it.
constexpr std::array<int, 4> STAB_STEPS{2, 6, 10, 14};

enum class Drum { Crash, Kick, Snare, Hat, OpenHat, LateHat };

// One drum stroke on the sixteenth grid; hats are played a little unevenly.
struct Hit {
    Drum drum;
    // Besides placing the stroke, the step picks the noise seed of snares and hats, so moving one
    // can also change its noise.
    int step;
    // Scales snares and hats; PlayDrum ignores it for Kick and Crash.
    float level = 1.0f;
};
using DrumBar = std::vector<Hit>;

// A fill's snares grow from half strength.
constexpr float FILL_START = 0.5f;
// Added once per sixteenth, so the snares at steps 12 to 15 play at 0.5, 0.65, 0.8 and 0.95,
// ending just under a full stroke.
constexpr float FILL_RISE = 0.15f;

// The drum bars, each written in the order its strokes are mixed.
const DrumBar INTRO_EVEN{
    {Drum::Kick, 0},        {Drum::Kick, 6},       {Drum::Kick, 8},        {Drum::Snare, 4},      {Drum::Snare, 12},
    {Drum::Hat, 0, 0.1f},   {Drum::Hat, 2, 0.15f}, {Drum::Hat, 4, 0.1f},   {Drum::Hat, 6, 0.15f}, {Drum::Hat, 8, 0.1f},
    {Drum::Hat, 10, 0.15f}, {Drum::Hat, 12, 0.1f}, {Drum::Hat, 14, 0.15f},
};
// Answers INTRO_EVEN: the kick at step 6 moves to 10, and the hat at 14 opens to lead into the
// next bar.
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
// The kick now falls on all four beats, and a faint extra hat on the last sixteenth pushes into
// the next bar.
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
// Has no kick at step 12, so the half-strength snare that starts the roll is not covered by one.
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
    // Compared by address when the lead's scale is chosen: a bar over E must point at E itself,
    // since an equal copy would get A_MINOR.
    const Chord* chord;
    const DrumBar* drums;
    bool crash;
    bool stabs;
};
// Three sections of eight bars, each opened by a crash. The last bar sits on E, the dominant,
// which pulls back to AM when the loop restarts. LEAD_PHRASES counts bars by their index here, so
// inserting a bar means moving the phrases after it.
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
// The first number is the bar, counted from 0: 4 is the fifth bar, and steps of two fit the
// two-bar rhythms up to 22, whose phrase ends with the loop.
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

// Turns one stroke into one or two sounds starting at frame "at". Only Hat and OpenHat draw from
// rng, so the order of calls decides which of them gets which variation.
void PlayDrum(ScoreWriter& c, int64_t at, const Hit& hit, Rng& rng) {
    const auto noise = [](Pass pass, float cutoff, float damping, Adsr env, float gain, float pan, uint32_t seed) {
        return Noise{
            .pass = pass, .cutoff = cutoff, .damping = damping, .env = env, .gain = gain, .pan = pan, .seed = seed};
    };
    // The seed cycles through 31 to 34 with the eighth the step lies in, so neighbouring eighths
    // differ in noise: steps 0, 2, 4 and 6 take 31, 32, 33 and 34, and step 8 starts again at 31.
    const auto hat = [&](float decay, float level) {
        Play(c, at,
             noise(Pass::High, 8000.0f, 0.7071f,
                   {.attack = 0.0005f, .decay = decay, .gate = decay * 3.0f, .release = decay}, level, 0.3f,
                   31u + static_cast<uint32_t>(hit.step / 2 % 4)));
    };
    switch (hit.drum) {
        // Played once on each side with different seeds; the same noise on both would merge into a
        // single crash in the middle.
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
            // A noise burst of a few milliseconds gives the kick its click; the gliding tone alone
            // would start softly.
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
            // Tone and noise both follow the level, so a fill grows without changing their
            // balance. The step in the seed keeps the roll's four close strokes from repeating the
            // same noise.
            Play(c, at,
                 noise(Pass::Band, 3500.0f, 0.6f, {.attack = 0.001f, .decay = 0.07f, .gate = 0.2f, .release = 0.05f},
                       0.5f * hit.level, 0.05f, 23u + static_cast<uint32_t>(hit.step)));
            break;
        case Drum::Hat:
            // A draw of 0.5 keeps the written level, and 0 gives nine tenths of it.
            hat(0.018f, hit.level * (0.9f + 0.2f * rng.Unit()));
            break;
        case Drum::OpenHat:
            hat(0.12f, hit.level * (0.9f + 0.2f * rng.Unit()));
            break;
        case Drum::LateHat:
            // Takes no random draw, so these strokes do not shift the variation of the hats that
            // follow.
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

// The gate is fixed at 0.12 seconds, little more than a sixteenth at this tempo, so stabs stay
// short. The low gain allows for three voices sounding together.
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

// Handed to WriteMelody as a function, so its parameters must keep this form. Ending the gate at
// 85% of the length separates repeated notes.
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

}  // namespace

void WriteGameLoop(ScoreWriter& c) {
    // Integer division keeps beats on whole frames: at 44100 frames a second, a beat is 18900 and
    // a sixteenth 4725. Bar starts come from the meter, so rounding in the step cannot add up from
    // bar to bar.
    const Meter meter{SAMPLE_RATE * 60 / 140, 4};
    const int64_t step = meter.beat / 4;  // sixteenth
    // The fixed seed makes the loop come out the same each time. One generator serves the whole
    // loop, so adding a hat changes the variation of those after it.
    Rng rng(140);
    for (size_t b = 0; b < GAME_BARS.size(); ++b) {
        const GameBar& bar = GAME_BARS[b];
        const int64_t barStart = meter.Bar() * static_cast<int64_t>(b);
        if (bar.crash) PlayDrum(c, barStart, {Drum::Crash, 0}, rng);
        for (const Hit& hit : *bar.drums) PlayDrum(c, barStart + step * hit.step, hit, rng);
        // An eighth lasts about 0.214 seconds and its gate 0.182. Even eighths fall on the beat
        // and are played louder.
        for (int i = 0; i < 8; ++i)
            Play(c, barStart + step * 2 * i,
                 PluckedBass(bar.chord->bass - 12 + BASS_OFFSETS[static_cast<size_t>(i)],
                             static_cast<float>(step * 2) / SR * 0.85f, i % 2 == 0 ? 0.45f : 0.38f));
        // The chord's three voices spread from left to right at -0.3, 0 and 0.3.
        if (bar.stabs)
            for (int s : STAB_STEPS)
                for (size_t v = 0; v < bar.chord->voices.size(); ++v)
                    Play(c, barStart + step * s, Stab(bar.chord->voices[v], -0.3f + 0.3f * static_cast<float>(v)));
    }
    // The bar lookup has no range check, so phrases must stay within the 24 bars. The scale choice
    // needs the very reference that lookup returned, as it compares addresses.
    WriteMelody(
        c, meter, step, 16, LEAD_RHYTHMS, LEAD_PHRASES, 72,
        [](int b) -> const Chord& { return *GAME_BARS[static_cast<size_t>(b)].chord; },
        [](const Chord& chord) -> const std::vector<int>& { return &chord == &E ? A_HARMONIC : A_MINOR; }, Lead,
        step * 3, 0.3f);
}

}  // namespace art::score
