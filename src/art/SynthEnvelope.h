#pragma once
// The synthesizer's block sizes and envelopes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>

#include "art/SoundArt.h"

#include "art/SynthTables.h"

namespace art::synth {

// ---------------------------------------------------------------------------
// Voices render mono blocks with their state copied into locals. The work per
// sample avoids long chains of dependent float operations from one sample to
// the next: that latency, not the arithmetic, bounds a synthesizer's loop.
// Pitch modulation and moving filters update once per CONTROL samples.

constexpr int BLOCK = 256;
constexpr int CONTROL = 16;
constexpr int LANES = 8;  // fixed-width inner loops, which the compiler vectorizes at -O2

struct Adsr {
    float attack = 0.005f;  // linear rise, seconds
    float decay = 0.2f;     // time constant of the fall toward sustain, seconds
    float sustain = 0.0f;
    float gate = 0.2f;      // seconds from onset to release
    float release = 0.05f;  // seconds to fall to -80 dB
};

// Writes k samples of target + (level - target) * coef^j, j = 1..k, eight
// independent lanes at a time; returns the last value.
inline float Geometric(float* out, int k, float level, float target, float coef, float coef8) {
    float d = level - target;
    int j = 0;
    if (k >= LANES) {
        std::array<float, LANES> lane;
        float c = coef;
        for (size_t m = 0; m < LANES; ++m) {
            lane[m] = d * c;
            c *= coef;
        }
        for (; j + LANES <= k; j += LANES) {
            for (size_t m = 0; m < LANES; ++m) {
                out[static_cast<size_t>(j) + m] = target + lane[m];
                lane[m] *= coef8;
            }
        }
        d = out[j - 1] - target;
    }
    for (; j < k; ++j) {
        d *= coef;
        out[j] = target + d;
    }
    return target + d;
}

class Envelope {
public:
    explicit Envelope(const Adsr& a)
        : attackN(std::max<int64_t>(1, Frames(a.attack))),
          gateN(std::max(attackN, Frames(a.gate))),
          releaseN(std::max<int64_t>(1, Frames(a.release))),
          attackStep(1.0f / static_cast<float>(attackN)),
          decayCoef(std::exp(-1.0f / (std::max(a.decay, 1e-4f) * SR))),
          decayCoef8(std::pow(decayCoef, static_cast<float>(LANES))),
          releaseCoef(std::exp(std::log(1e-4f) / static_cast<float>(releaseN))),
          releaseCoef8(std::pow(releaseCoef, static_cast<float>(LANES))),
          sustain(a.sustain) {}

    [[nodiscard]] int64_t Length() const { return gateN + releaseN; }

    void Fill(float* e, int n) {
        int i = 0;
        while (i < n) {
            if (pos < attackN) {
                const int k = static_cast<int>(std::min<int64_t>(n - i, attackN - pos));
                for (int j = 0; j < k; ++j) {
                    e[i + j] = attackStep * static_cast<float>(pos + j + 1);
                }
                level = e[i + k - 1];
                i += k;
                pos += k;
            } else if (pos < gateN) {
                const int k = static_cast<int>(std::min<int64_t>(n - i, gateN - pos));
                level = Geometric(e + i, k, level, sustain, decayCoef, decayCoef8);
                i += k;
                pos += k;
            } else {
                level = Geometric(e + i, n - i, level, 0.0f, releaseCoef, releaseCoef8);
                pos += n - i;
                i = n;
            }
        }
    }

private:
    int64_t attackN;
    int64_t gateN;
    int64_t releaseN;
    float attackStep;
    float decayCoef;
    float decayCoef8;
    float releaseCoef;
    float releaseCoef8;
    float sustain;
    float level = 0.0f;
    int64_t pos = 0;
};

}  // namespace art::synth
