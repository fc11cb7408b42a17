// The calm home-screen loop.
#include <algorithm>
#include <array>
#include <vector>

#include "art/ScoreWriter.h"
#include "art/Scores.h"

namespace art::score {

namespace {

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

}  // namespace

void WriteBackground(ScoreWriter& c) {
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

}  // namespace art::score
