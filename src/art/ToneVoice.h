#pragma once
// The synthesizer's tone voice: table oscillators through a moving low-pass.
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

// Smoothing coefficient of a one-pole low-pass; w/(1+w) is close enough to
// 1-exp(-w) for tone shaping and costs no exp.
inline float OnePole(float hz) {
    const float w = 2.0f * PI * std::clamp(hz, 20.0f, 0.4f * SR) / SR;
    return w / (1.0f + w);
}

struct Tone {
    Wave wave = Wave::Sine;
    float freq = 440.0f;
    float glideTo = 0.0f;  // Hz; 0 keeps the pitch
    float glideTime = 0.0f;
    float detuneCents = 0.0f;  // a second oscillator this far above, for width
    float vibratoHz = 0.0f;
    float vibratoDepth = 0.0f;  // fraction of the frequency
    Adsr env{};
    float cutoff = 0.0f;     // 12 dB/octave low-pass in Hz; 0: unfiltered
    float cutoffEnv = 0.0f;  // Hz added at the onset, fading with cutoffDecay
    float cutoffDecay = 0.1f;
    float gain = 1.0f;
    float pan = 0.0f;
};

class ToneVoice {
public:
    explicit ToneVoice(const Tone& t)
        : wave(Table(t.wave)),
          env(t.env),
          step(t.freq / SR),
          detuneRatio(std::pow(2.0f, t.detuneCents / 1200.0f)),
          vibratoDepth(t.vibratoDepth),
          lfoStep(PhaseStep(t.vibratoHz * static_cast<float>(CONTROL) / SR)),
          cutoff(t.cutoff),
          cutoffEnv(t.cutoffEnv),
          cutoffEnvCoef(std::exp(-static_cast<float>(CONTROL) / (std::max(t.cutoffDecay, 1e-3f) * SR))),
          pole(OnePole(t.cutoff + t.cutoffEnv)),
          d1(PhaseStep(step)),
          d2(PhaseStep(step * detuneRatio)) {
        if (t.glideTo > 0.0f && t.glideTime > 0.0f) {
            glideTicks = std::max<int64_t>(1, Frames(t.glideTime) / CONTROL);
            glideRatio = std::pow(t.glideTo / t.freq, 1.0f / static_cast<float>(glideTicks));
        }
        pure = t.wave == Wave::Sine && detuneRatio == 1.0f && cutoff <= 0.0f && vibratoDepth <= 0.0f && glideTicks == 0;
        if (pure) {
            const double w = TAU * static_cast<double>(t.freq) / SAMPLE_RATE;
            for (size_t m = 0; m < LANES; ++m) {
                laneRe[m] = static_cast<float>(std::cos(w * static_cast<double>(m)));
                laneIm[m] = static_cast<float>(std::sin(w * static_cast<double>(m)));
            }
            turnRe = static_cast<float>(std::cos(w * LANES));
            turnIm = static_cast<float>(std::sin(w * LANES));
        }
    }

    [[nodiscard]] int64_t Length() const { return env.Length(); }

    // Called with whole multiples of LANES except, possibly, the last time.
    void Render(float* out, int n) {
        if (pure) {
            RenderPure(out, n);
            return;
        }
        const bool detuned = detuneRatio != 1.0f;
        const bool filtered = cutoff > 0.0f;
        if (detuned) {
            filtered ? RenderWith<true, true>(out, n) : RenderWith<true, false>(out, n);
        } else {
            filtered ? RenderWith<false, true>(out, n) : RenderWith<false, false>(out, n);
        }
    }

private:
    void Tick() {
        if (vibratoDepth > 0.0f || glideTicks > 0) {
            float delta = step;
            if (vibratoDepth > 0.0f) {
                delta *= 1.0f + vibratoDepth * Table(Wave::Sine).At(lfoPhase);
                lfoPhase += lfoStep;
            }
            d1 = PhaseStep(delta);
            d2 = PhaseStep(delta * detuneRatio);
            if (glideTicks > 0) {
                step *= glideRatio;
                --glideTicks;
            }
        }
        if (cutoff > 0.0f && cutoffEnv > 1.0f) {
            cutoffEnv *= cutoffEnvCoef;
            pole = OnePole(cutoff + cutoffEnv);
        }
    }

    // A steady sine needs no table: eight phasors, each turned by eight
    // samples' worth of angle, give eight independent lanes the compiler
    // vectorizes.
    void RenderPure(float* out, int n) {
        std::array<float, BLOCK> e;
        env.Fill(e.data(), n);
        std::array<float, LANES> re = laneRe;
        std::array<float, LANES> im = laneIm;
        const float cr = turnRe;
        const float ci = turnIm;
        int i = 0;
        for (; i < n; i += LANES) {
            std::array<float, LANES> group;
            for (size_t m = 0; m < LANES; ++m) {
                group[m] = im[m] * e[static_cast<size_t>(i) + m];
                const float r = re[m] * cr - im[m] * ci;
                im[m] = re[m] * ci + im[m] * cr;
                re[m] = r;
            }
            std::copy_n(group.begin(), std::min(LANES, n - i), out + i);
        }
        // Pull the phasors back to unit length; rounding would otherwise let
        // a long note drift in level.
        for (size_t m = 0; m < LANES; ++m) {
            const float k = 1.5f - 0.5f * (re[m] * re[m] + im[m] * im[m]);
            re[m] *= k;
            im[m] *= k;
        }
        laneRe = re;
        laneIm = im;
    }

    template <bool DETUNED, bool FILTERED>
    void RenderWith(float* out, int n) {
        std::array<float, BLOCK> e;
        env.Fill(e.data(), n);
        uint32_t p1 = phase1;
        uint32_t p2 = phase2;
        float y1 = low1;
        float y2 = low2;
        int i = 0;
        while (i < n) {
            if (tickLeft == 0) {
                Tick();
                tickLeft = CONTROL;
            }
            const int k = std::min(n - i, tickLeft);
            const uint32_t s1 = d1;
            const uint32_t s2 = d2;
            const float a = pole;
            const float b = 1.0f - pole;
            for (int j = 0; j < k; ++j, ++i) {
                float x = wave.At(p1);
                p1 += s1;
                if constexpr (DETUNED) {
                    x = 0.5f * (x + wave.At(p2));
                    p2 += s2;
                }
                if constexpr (FILTERED) {
                    // b*y + a*x keeps the loop-carried chain to a multiply and an add.
                    y1 = b * y1 + a * x;
                    y2 = b * y2 + a * y1;
                    x = y2;
                }
                out[i] = x * e[static_cast<size_t>(i)];
            }
            tickLeft -= k;
        }
        phase1 = p1;
        phase2 = p2;
        low1 = y1;
        low2 = y2;
    }

    const Wavetable& wave;
    Envelope env;
    float step;  // cycles per sample, before vibrato
    float glideRatio = 1.0f;
    int64_t glideTicks = 0;
    float detuneRatio;
    float vibratoDepth;
    uint32_t lfoStep;  // per tick
    float cutoff;
    float cutoffEnv;
    float cutoffEnvCoef;
    float pole;
    uint32_t d1;
    uint32_t d2;
    int tickLeft = 0;
    float low1 = 0.0f;
    float low2 = 0.0f;
    uint32_t phase1 = 0;
    uint32_t phase2 = 0;
    uint32_t lfoPhase = 0;
    bool pure = false;
    std::array<float, LANES> laneRe{};
    std::array<float, LANES> laneIm{};
    float turnRe = 1.0f;
    float turnIm = 0.0f;
};

}  // namespace art::synth
