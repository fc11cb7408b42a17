#pragma once
// The synthesizer's ground: its constants, its noise source and the single-cycle tables its oscillators read.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>

#include "art/SoundArt.h"

namespace art::synth {

constexpr float SR = static_cast<float>(SAMPLE_RATE);
constexpr float PI = 3.14159265358979f;
constexpr double TAU = 6.28318530717958647692;

inline int64_t Frames(double seconds) { return static_cast<int64_t>(std::llround(seconds * SAMPLE_RATE)); }

inline float MidiHz(int midi) { return 440.0f * std::pow(2.0f, static_cast<float>(midi - 69) / 12.0f); }

// xorshift32: tiny, fast and the same on every platform, which std's
// distributions are not.
class Rng {
public:
    explicit Rng(uint32_t seed) : state(seed != 0 ? seed : 0x9E3779B9u) {}

    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    float Bipolar() { return static_cast<float>(static_cast<int32_t>(Next())) * (1.0f / 2147483648.0f); }
    float Unit() { return static_cast<float>(Next() >> 8) * (1.0f / 16777216.0f); }
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }

private:
    uint32_t state;
};

// ---------------------------------------------------------------------------
// Oscillators read single-cycle tables by phase increment; std::sin per sample
// would cost most of the start-up budget.

constexpr int TABLE_BITS = 11;
constexpr int TABLE_SIZE = 1 << TABLE_BITS;

struct Wavetable {
    std::array<float, TABLE_SIZE + 1> v{};  // the extra point makes interpolation branch-free

    // A 32-bit phase wraps by itself, which keeps the oscillator's loop-carried
    // work to one integer add.
    [[nodiscard]] float At(uint32_t phase) const {
        constexpr int FRAC_BITS = 32 - TABLE_BITS;
        constexpr float FRAC_SCALE = 1.0f / static_cast<float>(1u << FRAC_BITS);
        const uint32_t i = phase >> FRAC_BITS;
        const float f = static_cast<float>(phase & ((1u << FRAC_BITS) - 1)) * FRAC_SCALE;
        return v[i] + (v[i + 1] - v[i]) * f;
    }
};

// Cycles per sample as a 32-bit phase increment; below Nyquist it fits an int32.
inline uint32_t PhaseStep(float cyclesPerSample) {
    return static_cast<uint32_t>(static_cast<int32_t>(cyclesPerSample * 4294967296.0f));
}

inline Wavetable SineTable() {
    Wavetable t;
    for (int i = 0; i <= TABLE_SIZE; ++i) {
        t.v[static_cast<size_t>(i)] = static_cast<float>(std::sin(TAU * i / TABLE_SIZE));
    }
    return t;
}

// Sums harmonics read from the sine table (exact, since every harmonic of a
// table-sized cycle lands on table points), then normalizes.
inline Wavetable Harmonics(const Wavetable& sine, int count, int stride, float (*amplitude)(int)) {
    Wavetable t;
    for (int h = 1; h <= count; h += stride) {
        // Lanczos sigma tames the ripple of a truncated series.
        const float x = PI * static_cast<float>(h) / static_cast<float>(count + 1);
        const float a = amplitude(h) * std::sin(x) / x;
        for (int i = 0; i < TABLE_SIZE; ++i) {
            t.v[static_cast<size_t>(i)] += a * sine.v[static_cast<size_t>((i * h) & (TABLE_SIZE - 1))];
        }
    }
    float peak = 0.0f;
    for (int i = 0; i < TABLE_SIZE; ++i) {
        peak = std::max(peak, std::fabs(t.v[static_cast<size_t>(i)]));
    }
    for (int i = 0; i < TABLE_SIZE; ++i) {
        t.v[static_cast<size_t>(i)] /= peak;
    }
    t.v[TABLE_SIZE] = t.v[0];
    return t;
}

enum class Wave {
    Sine,
    Soft,    // warm, nearly pure: pads, bass, arpeggios
    Saw,     // full saw for low notes only; its top harmonics alias above ~900 Hz
    Brass,   // a saw with fewer harmonics, safe up to the sixth octave
    Square,  // odd harmonics
};

inline const Wavetable& Table(Wave wave) {
    static const std::array<Wavetable, 5> tables = [] {
        const Wavetable sine = SineTable();
        const auto saw = [](int h) { return 1.0f / static_cast<float>(h); };
        const auto soft = [](int h) {
            constexpr std::array<float, 4> AMPS{1.0f, 0.3f, 0.12f, 0.05f};
            return AMPS[static_cast<size_t>(h - 1)];
        };
        return std::array<Wavetable, 5>{sine, Harmonics(sine, 4, 1, soft), Harmonics(sine, 24, 1, saw),
                                        Harmonics(sine, 12, 1, saw), Harmonics(sine, 13, 2, saw)};
    }();
    return tables[static_cast<size_t>(wave)];
}

}  // namespace art::synth
