/*
 * Turns a Noise description into mono samples: a seeded random generator feeds a two-pole filter,
 * and the chosen filter output is multiplied by an envelope. The voice keeps generator, filter,
 * envelope and sweep state between Render calls, so consecutive blocks join without a break.
 */
#pragma once
// The synthesizer's noise voice: filtered noise bursts.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>

#include "art/SoundArt.h"

#include "art/SynthEnvelope.h"

namespace art::synth {

class Svf {
public:
    explicit Svf(float damping) : r(damping) {}

    void SetCutoff(float hz) {
        // The clamp keeps the cutoff within 20 to 17640 Hz, the range where the tangent
        // approximation holds.
        const float x = PI * std::clamp(hz, 20.0f, 0.4f * SR) / SR;
        const float x2 = x * x;
        g = x * (15.0f - x2) / (15.0f - 6.0f * x2);  // tan(x), Pade, within 1% up to 0.4 SR
        h = 1.0f / (1.0f + 2.0f * r * g + g * g);
    }

    struct Out {
        float low;
        float band;
        float high;
    };

    Out Process(float in) {
        // Solves the feedback loop for the current sample directly, using h from SetCutoff; s1 and
        // s2 carry the two integrators to the next sample.
        const float hp = (in - (2.0f * r + g) * s1 - s2) * h;
        const float v1 = g * hp;
        const float bp = v1 + s1;
        s1 = bp + v1;
        const float v2 = g * bp;
        const float lp = v2 + s2;
        s2 = lp + v2;
        return {lp, bp, hp};
    }

private:
    float r;
    float g = 0.0f;
    float h = 1.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;
};

enum class Pass { Low, Band, High };

struct Noise {
    Pass pass = Pass::Band;
    float cutoff = 2000.0f;
    float cutoffTo = 0.0f;  // Hz at the end of the burst; 0 keeps the cutoff
    float damping = 0.7071f;
    Adsr env{};
    // The voice does not apply gain or pan; whoever mixes its output must.
    float gain = 1.0f;
    float pan = 0.0f;
    uint32_t seed = 1;
};

class NoiseVoice {
public:
    explicit NoiseVoice(const Noise& nz)
        : pass(nz.pass), env(nz.env), rng(nz.seed), filter(nz.damping), cutoff(nz.cutoff) {
        if (nz.cutoffTo > 0.0f) {
            // Equal ratios per control tick: 1000 to 4000 Hz over 1600 samples is 100 ticks of
            // 4^(1/100), about 1.014 each. The starting cutoff must be positive.
            ratio = std::pow(nz.cutoffTo / nz.cutoff, static_cast<float>(CONTROL) / static_cast<float>(env.Length()));
        }
        filter.SetCutoff(cutoff);
    }

    [[nodiscard]] int64_t Length() const { return env.Length(); }

    void Render(float* out, int n) {
        // Holds one block, so n must not exceed BLOCK.
        std::array<float, BLOCK> e;
        env.Fill(e.data(), n);
        Svf f = filter;
        Rng r = rng;
        int i = 0;
        while (i < n) {
            if (tickLeft == 0) {
                if (ratio != 1.0f) {
                    cutoff *= ratio;
                    f.SetCutoff(cutoff);
                }
                // The remainder outlives the call: after 100 frames, 12 are left before the next
                // cutoff step.
                tickLeft = CONTROL;
            }
            const int k = std::min(n - i, tickLeft);
            for (int j = 0; j < k; ++j, ++i) {
                const Svf::Out o = f.Process(r.Bipolar());
                const float s = pass == Pass::Low ? o.low : (pass == Pass::Band ? o.band : o.high);
                out[i] = s * e[static_cast<size_t>(i)];
            }
            tickLeft -= k;
        }
        filter = f;
        rng = r;
    }

private:
    Pass pass;
    Envelope env;
    Rng rng;
    Svf filter;
    float cutoff;
    float ratio = 1.0f;
    int tickLeft = 0;
};


}  // namespace art::synth
