#pragma once
// The synthesizer every sound of the game is made with: table oscillators,
// envelopes, filters, noise and struck partials, each a voice that renders
// mono blocks. Effects and music are written on top of it.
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

constexpr size_t MAX_PARTIALS = 5;

// Decaying sine partials struck together: bells and mallets.
struct Chime {
    std::array<float, MAX_PARTIALS> freq{};  // Hz; unused partials stay 0
    std::array<float, MAX_PARTIALS> level{};
    std::array<float, MAX_PARTIALS> decay{};  // time constants, seconds
    float gain = 1.0f;
    float pan = 0.0f;
};

// Each partial is a damped phasor: one complex multiply by r*e^(iw) both turns
// and decays it, so a partial needs no envelope of its own. After 3.5 time
// constants of the slowest partial, everything fades to -80 dB over 1.2 more.
class ChimeVoice {
public:
    explicit ChimeVoice(const Chime& c) {
        float longest = 0.0f;
        for (size_t p = 0; p < MAX_PARTIALS; ++p) {
            if (c.freq[p] <= 0.0f || c.freq[p] > 18000.0f) {
                continue;
            }
            longest = std::max(longest, c.decay[p]);
            const double w = TAU * static_cast<double>(c.freq[p]) / SAMPLE_RATE;
            const double r = std::exp(-1.0 / (static_cast<double>(c.decay[p]) * SAMPLE_RATE));
            for (size_t m = 0; m < LANES; ++m) {
                const double a = static_cast<double>(c.level[p]) * std::pow(r, static_cast<double>(m));
                laneRe[count][m] = static_cast<float>(a * std::cos(w * static_cast<double>(m)));
                laneIm[count][m] = static_cast<float>(a * std::sin(w * static_cast<double>(m)));
            }
            const double turn = std::pow(r, static_cast<double>(LANES));
            turnRe[count] = static_cast<float>(turn * std::cos(w * LANES));
            turnIm[count] = static_cast<float>(turn * std::sin(w * LANES));
            ++count;
        }
        const auto groups = [](double seconds) { return std::max<int64_t>(1, (Frames(seconds) + LANES - 1) / LANES); };
        gateGroups = groups(3.5 * longest);
        releaseGroups = groups(1.2 * longest);
        releaseTurn = std::pow(1e-4f, 1.0f / static_cast<float>(releaseGroups));
    }

    [[nodiscard]] int64_t Length() const { return (gateGroups + releaseGroups) * LANES; }

    // Called with whole multiples of LANES except, possibly, the last time.
    void Render(float* out, int n) {
        for (int i = 0; i < n; i += LANES) {
            if (group == gateGroups) {
                for (size_t p = 0; p < count; ++p) {
                    turnRe[p] *= releaseTurn;
                    turnIm[p] *= releaseTurn;
                }
            }
            std::array<float, LANES> sum{};
            for (size_t p = 0; p < count; ++p) {
                std::array<float, LANES>& re = laneRe[p];
                std::array<float, LANES>& im = laneIm[p];
                const float cr = turnRe[p];
                const float ci = turnIm[p];
                for (size_t m = 0; m < LANES; ++m) {
                    sum[m] += im[m];
                    const float r = re[m] * cr - im[m] * ci;
                    im[m] = re[m] * ci + im[m] * cr;
                    re[m] = r;
                }
            }
            // A 2 ms rise softens the strike.
            constexpr int64_t ATTACK = SAMPLE_RATE / 500;
            const int64_t at = group * LANES;
            if (at < ATTACK) {
                for (size_t m = 0; m < LANES; ++m) {
                    sum[m] *= std::min(1.0f, static_cast<float>(at + static_cast<int64_t>(m) + 1) / ATTACK);
                }
            }
            std::copy_n(sum.begin(), std::min(LANES, n - i), out + i);
            ++group;
        }
    }

private:
    std::array<std::array<float, LANES>, MAX_PARTIALS> laneRe{};
    std::array<std::array<float, LANES>, MAX_PARTIALS> laneIm{};
    std::array<float, MAX_PARTIALS> turnRe{};
    std::array<float, MAX_PARTIALS> turnIm{};
    size_t count = 0;
    int64_t gateGroups = 1;
    int64_t releaseGroups = 1;
    float releaseTurn = 1.0f;
    int64_t group = 0;
};

// Topology-preserving state-variable filter: stays stable while its cutoff
// sweeps, and offers band- and high-pass for noise.
class Svf {
public:
    explicit Svf(float damping) : r(damping) {}

    void SetCutoff(float hz) {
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
    float gain = 1.0f;
    float pan = 0.0f;
    uint32_t seed = 1;
};

class NoiseVoice {
public:
    explicit NoiseVoice(const Noise& nz)
        : pass(nz.pass), env(nz.env), rng(nz.seed), filter(nz.damping), cutoff(nz.cutoff) {
        if (nz.cutoffTo > 0.0f) {
            ratio = std::pow(nz.cutoffTo / nz.cutoff, static_cast<float>(CONTROL) / static_cast<float>(env.Length()));
        }
        filter.SetCutoff(cutoff);
    }

    [[nodiscard]] int64_t Length() const { return env.Length(); }

    void Render(float* out, int n) {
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

// dst[i] += src[i] * g
inline void AddScaled(float* __restrict dst, const float* __restrict src, int64_t n, float g) {
    int64_t i = 0;
    for (; i + LANES <= n; i += LANES) {
        for (int m = 0; m < LANES; ++m) {
            dst[i + m] += src[i + m] * g;
        }
    }
    for (; i < n; ++i) {
        dst[i] += src[i] * g;
    }
}

// Equal-power pan: gains of the left and right channel.
inline std::pair<float, float> PanGains(float pan, float gain) {
    const float angle = (std::clamp(pan, -1.0f, 1.0f) + 1.0f) * (PI / 4.0f);
    return {std::cos(angle) * gain, std::sin(angle) * gain};
}

// The scale that brings a mix whose largest magnitude is `peak` to `peakDb`.
inline float PeakScale(float peak, float peakDb) {
    return peak > 0.0f ? std::pow(10.0f, peakDb / 20.0f) * 32767.0f / peak : 0.0f;
}

// Rounds half up without a branch on the sign: the offset keeps every value
// positive, so truncation is floor.
inline int16_t Quantize(float s, float scale) {
    const float v = std::clamp(s * scale, -32767.0f, 32767.0f);
    return static_cast<int16_t>(static_cast<int32_t>(v + 32768.5f) - 32768);
}

using Sound = std::variant<Tone, Noise, Chime>;

// Any of the three voices, for a mix that holds sounds of every kind.
class Voice {
public:
    explicit Voice(const Sound& sound)
        : v(std::visit(
              [](const auto& s) -> Any {
                  using S = std::decay_t<decltype(s)>;
                  if constexpr (std::is_same_v<S, Tone>) return Any(std::in_place_type<ToneVoice>, s);
                  if constexpr (std::is_same_v<S, Noise>) return Any(std::in_place_type<NoiseVoice>, s);
                  if constexpr (std::is_same_v<S, Chime>) return Any(std::in_place_type<ChimeVoice>, s);
              },
              sound)) {}
    [[nodiscard]] int64_t Length() const {
        return std::visit([](const auto& voice) { return voice.Length(); }, v);
    }
    // Called with BLOCK frames at most, whole multiples of LANES except, possibly, the last time.
    void Render(float* out, int n) {
        std::visit([out, n](auto& voice) { voice.Render(out, n); }, v);
    }

private:
    using Any = std::variant<ToneVoice, NoiseVoice, ChimeVoice>;
    Any v;
};

}  // namespace art::synth
