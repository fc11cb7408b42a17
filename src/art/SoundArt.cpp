#include "art/SoundArt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <map>
#include <stdexcept>
#include <utility>

namespace art {

double PcmClip::LengthSeconds() const { return static_cast<double>(samples.size() / 2) / SAMPLE_RATE; }

namespace {

constexpr float SR = static_cast<float>(SAMPLE_RATE);
constexpr float PI = 3.14159265358979f;
constexpr double TAU = 6.28318530717958647692;
constexpr float EFFECT_PEAK_DB = -3.0f;
constexpr float MUSIC_PEAK_DB = -6.0f;

int64_t Frames(double seconds) { return static_cast<int64_t>(std::llround(seconds * SAMPLE_RATE)); }

float MidiHz(int midi) { return 440.0f * std::pow(2.0f, static_cast<float>(midi - 69) / 12.0f); }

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
uint32_t PhaseStep(float cyclesPerSample) {
    return static_cast<uint32_t>(static_cast<int32_t>(cyclesPerSample * 4294967296.0f));
}

Wavetable SineTable() {
    Wavetable t;
    for (int i = 0; i <= TABLE_SIZE; ++i) {
        t.v[static_cast<size_t>(i)] = static_cast<float>(std::sin(TAU * i / TABLE_SIZE));
    }
    return t;
}

// Sums harmonics read from the sine table (exact, since every harmonic of a
// table-sized cycle lands on table points), then normalizes.
Wavetable Harmonics(const Wavetable& sine, int count, int stride, float (*amplitude)(int)) {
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

const Wavetable& Table(Wave wave) {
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
float Geometric(float* out, int k, float level, float target, float coef, float coef8) {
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
float OnePole(float hz) {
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

template <class Voice>
std::vector<float> Record(Voice voice) {
    std::vector<float> samples(static_cast<size_t>(voice.Length()));
    for (size_t done = 0; done < samples.size();) {
        const int n = static_cast<int>(std::min<size_t>(BLOCK, samples.size() - done));
        voice.Render(samples.data() + done, n);
        done += static_cast<size_t>(n);
    }
    return samples;
}

// Music repeats the same notes many times (drum hits, bass, arpeggios), so
// each distinct note is rendered once and mixed from that copy with its own
// gain and pan.
class NoteCache {
public:
    const std::vector<float>& Get(const Tone& t) {
        const std::array<double, 15> key{static_cast<double>(t.wave),
                                         t.freq,
                                         t.glideTo,
                                         t.glideTime,
                                         t.detuneCents,
                                         t.vibratoHz,
                                         t.vibratoDepth,
                                         t.env.attack,
                                         t.env.decay,
                                         t.env.sustain,
                                         t.env.gate,
                                         t.env.release,
                                         t.cutoff,
                                         t.cutoffEnv,
                                         t.cutoffDecay};
        return Find<ToneVoice>(tones, key, t);
    }

    const std::vector<float>& Get(const Noise& nz) {
        const std::array<double, 10> key{static_cast<double>(nz.pass),
                                         nz.cutoff,
                                         nz.cutoffTo,
                                         nz.damping,
                                         nz.env.attack,
                                         nz.env.decay,
                                         nz.env.sustain,
                                         nz.env.gate,
                                         nz.env.release,
                                         static_cast<double>(nz.seed)};
        return Find<NoiseVoice>(noises, key, nz);
    }

    const std::vector<float>& Get(const Chime& c) {
        std::array<double, 3 * MAX_PARTIALS> key{};
        for (size_t p = 0; p < MAX_PARTIALS; ++p) {
            key[p * 3] = c.freq[p];
            key[p * 3 + 1] = c.level[p];
            key[p * 3 + 2] = c.decay[p];
        }
        return Find<ChimeVoice>(chimes, key, c);
    }

private:
    // Keys hold every field that shapes the sound; gain and pan are applied
    // when mixing, so they stay out.
    template <class Voice, class Key, class Sound>
    static const std::vector<float>& Find(std::map<Key, std::vector<float>>& recorded, const Key& key,
                                          const Sound& sound) {
        auto it = recorded.find(key);
        if (it == recorded.end()) {
            it = recorded.emplace(key, Record(Voice(sound))).first;
        }
        return it->second;
    }

    std::map<std::array<double, 15>, std::vector<float>> tones;
    std::map<std::array<double, 10>, std::vector<float>> noises;
    std::map<std::array<double, 3 * MAX_PARTIALS>, std::vector<float>> chimes;
};

// dst[i] += src[i] * g
void AddScaled(float* __restrict dst, const float* __restrict src, int64_t n, float g) {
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

// ---------------------------------------------------------------------------
// Canvas: a float stereo mix, one plane per channel. A looping canvas wraps
// every write around its end, so notes that ring past the loop point sound at
// its start and the seam is as smooth as any other moment of the piece.

class Canvas {
public:
    Canvas(int64_t frameCount, bool looping)
        : frames(frameCount),
          loop(looping),
          left(static_cast<size_t>(frameCount), 0.0f),
          right(static_cast<size_t>(frameCount), 0.0f) {}

    // Music repeats its notes and goes through the cache; an effect's notes
    // are nearly all distinct, so they render straight into the mix instead
    // of paying for a buffer each.
    template <class Sound, class Voice>
    void Play(int64_t start, const Sound& sound) {
        const auto [gl, gr] = PanGains(sound.pan, sound.gain);
        if (loop) {
            const std::vector<float>& mono = cache.Get(sound);
            Add(start, mono.data(), static_cast<int64_t>(mono.size()), gl, gr);
            return;
        }
        Voice voice(sound);
        std::array<float, BLOCK> block;
        for (int64_t done = 0; done < voice.Length();) {
            const int n = static_cast<int>(std::min<int64_t>(BLOCK, voice.Length() - done));
            voice.Render(block.data(), n);
            Add(start + done, block.data(), n, gl, gr);
            done += n;
        }
    }

    int64_t frames;
    bool loop;
    std::vector<float> left;
    std::vector<float> right;

private:
    static std::pair<float, float> PanGains(float pan, float gain) {
        const float angle = (std::clamp(pan, -1.0f, 1.0f) + 1.0f) * (PI / 4.0f);
        return {std::cos(angle) * gain, std::sin(angle) * gain};
    }

    void Add(int64_t start, const float* src, int64_t count, float gl, float gr) {
        int64_t pos = start;
        if (loop) {
            pos %= frames;
            if (pos < 0) {
                pos += frames;
            }
            count = std::min(count, frames);
        } else if (pos < 0 || pos >= frames) {
            return;
        }
        while (count > 0) {
            const int64_t n = std::min(count, frames - pos);
            AddScaled(left.data() + pos, src, n, gl);
            AddScaled(right.data() + pos, src, n, gr);
            src += n;
            count -= n;
            pos = 0;
            if (!loop) {
                break;
            }
        }
    }

    NoteCache cache;
};

void Play(Canvas& canvas, int64_t start, const Tone& t) { canvas.Play<Tone, ToneVoice>(start, t); }

void Play(Canvas& canvas, int64_t start, const Noise& nz) { canvas.Play<Noise, NoiseVoice>(start, nz); }

void Play(Canvas& canvas, int64_t start, const Chime& c) { canvas.Play<Chime, ChimeVoice>(start, c); }

// A struck bar: a few sine partials, the upper ones dying sooner.
Chime BellChime(float freq, float gain, float decay, float pan) {
    return Chime{.freq = {freq, freq * 2.0f, freq * 3.0f, freq * 4.16f},
                 .level = {1.0f, 0.35f, 0.12f, 0.08f},
                 .decay = {decay, decay * 0.6f, decay * 0.4f, decay * 0.25f},
                 .gain = gain,
                 .pan = pan};
}

void Bell(Canvas& canvas, int64_t start, float freq, float gain, float decay, float pan) {
    Play(canvas, start, BellChime(freq, gain, decay, pan));
}

// A bell with a round body an octave under it.
void Mallet(Canvas& canvas, int64_t start, int midi, float gain, float decay, float pan) {
    Chime chime = BellChime(MidiHz(midi), gain, decay, pan);
    chime.freq[4] = MidiHz(midi - 12);
    chime.level[4] = 0.4f;
    chime.decay[4] = decay * 1.2f;
    Play(canvas, start, chime);
}

float Peak(const std::vector<float>& plane) {
    std::array<float, LANES> lane{};
    size_t i = 0;
    for (; i + LANES <= plane.size(); i += LANES) {
        for (size_t m = 0; m < LANES; ++m) {
            lane[m] = std::max(lane[m], std::fabs(plane[i + m]));
        }
    }
    float peak = 0.0f;
    for (; i < plane.size(); ++i) {
        peak = std::max(peak, std::fabs(plane[i]));
    }
    for (float v : lane) {
        peak = std::max(peak, v);
    }
    return peak;
}

PcmClip ToPcm(std::string_view name, const Canvas& canvas, float peakDb) {
    const float peak = std::max(Peak(canvas.left), Peak(canvas.right));
    const float scale = peak > 0.0f ? std::pow(10.0f, peakDb / 20.0f) * 32767.0f / peak : 0.0f;
    // Rounds half up without a branch on the sign: the offset keeps every
    // value positive, so truncation is floor.
    const auto quantize = [scale](float s) {
        const float v = std::clamp(s * scale, -32767.0f, 32767.0f);
        return static_cast<int16_t>(static_cast<int32_t>(v + 32768.5f) - 32768);
    };
    PcmClip clip;
    clip.name = std::string(name);
    clip.samples.resize(static_cast<size_t>(canvas.frames) * 2);
    for (size_t i = 0; i < static_cast<size_t>(canvas.frames); ++i) {
        clip.samples[i * 2] = quantize(canvas.left[i]);
        clip.samples[i * 2 + 1] = quantize(canvas.right[i]);
    }
    return clip;
}

// Short linear fades at both ends, so an effect never starts or stops on a step.
PcmClip FinishEffect(std::string_view name, Canvas& canvas) {
    const auto fadeIn = static_cast<size_t>(std::min(Frames(0.001), canvas.frames));
    const auto fadeOut = static_cast<size_t>(std::min(Frames(0.004), canvas.frames));
    const auto frames = static_cast<size_t>(canvas.frames);
    for (std::vector<float>* plane : {&canvas.left, &canvas.right}) {
        for (size_t i = 0; i < fadeIn; ++i) {
            (*plane)[i] *= static_cast<float>(i) / static_cast<float>(fadeIn);
        }
        for (size_t i = 0; i < fadeOut; ++i) {
            (*plane)[frames - 1 - i] *= static_cast<float>(i) / static_cast<float>(fadeOut);
        }
    }
    return ToPcm(name, canvas, EFFECT_PEAK_DB);
}

// ---------------------------------------------------------------------------
// Effects

void Click(Canvas& c) {
    Play(c, 0,
         Tone{.freq = 2600.0f,
              .glideTo = 1900.0f,
              .glideTime = 0.015f,
              .env = {.attack = 0.0005f, .decay = 0.005f, .gate = 0.02f, .release = 0.006f}});
    Play(c, 0,
         Tone{.freq = 5200.0f,
              .env = {.attack = 0.0003f, .decay = 0.002f, .gate = 0.01f, .release = 0.004f},
              .gain = 0.35f});
    Play(c, 0,
         Noise{.pass = Pass::High,
               .cutoff = 4000.0f,
               .env = {.attack = 0.0002f, .decay = 0.0015f, .gate = 0.006f, .release = 0.003f},
               .gain = 0.5f,
               .seed = 11});
}

void Move(Canvas& c) {
    Play(c, 0,
         Tone{.wave = Wave::Soft,
              .freq = 1150.0f,
              .glideTo = 900.0f,
              .glideTime = 0.03f,
              .env = {.attack = 0.001f, .decay = 0.01f, .gate = 0.035f, .release = 0.01f},
              .cutoff = 3500.0f});
    Play(c, 0,
         Noise{.pass = Pass::Band,
               .cutoff = 2500.0f,
               .damping = 0.5f,
               .env = {.attack = 0.0005f, .decay = 0.003f, .gate = 0.008f, .release = 0.004f},
               .gain = 0.25f,
               .seed = 7});
}

void Change(Canvas& c) {
    const Adsr env{.attack = 0.002f, .decay = 0.05f, .sustain = 0.3f, .gate = 0.065f, .release = 0.025f};
    Play(c, 0,
         Tone{.wave = Wave::Square,
              .freq = 540.0f,
              .glideTo = 1250.0f,
              .glideTime = 0.06f,
              .env = env,
              .cutoff = 3200.0f,
              .cutoffEnv = 2000.0f,
              .cutoffDecay = 0.04f,
              .gain = 0.8f});
    Play(c, 0, Tone{.freq = 1080.0f, .glideTo = 2500.0f, .glideTime = 0.06f, .env = env, .gain = 0.25f});
}

void FastDown(Canvas& c) {
    const Adsr env{.attack = 0.02f, .decay = 0.15f, .sustain = 0.5f, .gate = 0.24f, .release = 0.06f};
    Play(c, 0,
         Noise{.pass = Pass::Band,
               .cutoff = 5500.0f,
               .cutoffTo = 300.0f,
               .damping = 0.35f,
               .env = env,
               .pan = -0.3f,
               .seed = 3});
    Play(c, 0,
         Noise{.pass = Pass::Band,
               .cutoff = 5200.0f,
               .cutoffTo = 280.0f,
               .damping = 0.35f,
               .env = env,
               .pan = 0.3f,
               .seed = 5});
    Play(c, 0,
         Tone{.wave = Wave::Soft,
              .freq = 900.0f,
              .glideTo = 110.0f,
              .glideTime = 0.26f,
              .env = {.attack = 0.01f, .decay = 0.12f, .sustain = 0.3f, .gate = 0.24f, .release = 0.06f},
              .cutoff = 2000.0f,
              .gain = 0.5f});
}

void BrickStop(Canvas& c) {
    Play(c, 0,
         Tone{.freq = 150.0f,
              .glideTo = 55.0f,
              .glideTime = 0.07f,
              .env = {.attack = 0.001f, .decay = 0.045f, .gate = 0.13f, .release = 0.025f}});
    Play(c, 0,
         Tone{.wave = Wave::Soft,
              .freq = 300.0f,
              .glideTo = 200.0f,
              .glideTime = 0.02f,
              .env = {.attack = 0.0005f, .decay = 0.012f, .gate = 0.05f, .release = 0.01f},
              .cutoff = 1500.0f,
              .gain = 0.3f});
    Play(c, 0,
         Noise{.pass = Pass::Low,
               .cutoff = 900.0f,
               .env = {.attack = 0.0005f, .decay = 0.008f, .gate = 0.03f, .release = 0.01f},
               .gain = 0.35f,
               .seed = 9});
}

// A rising run of short bright bells, from midi notes, spread across the field.
void Sparkle(Canvas& c, double start, double spacing, const std::vector<int>& notes, float gain, float decay) {
    const size_t count = notes.size();
    for (size_t i = 0; i < count; ++i) {
        const float pan = count > 1 ? -0.5f + static_cast<float>(i) / static_cast<float>(count - 1) : 0.0f;
        Bell(c, Frames(start + spacing * static_cast<double>(i)), MidiHz(notes[i]), gain, decay,
             (i % 2 == 0) ? pan : -pan * 0.5f);
    }
}

void Nice(Canvas& c) {
    Mallet(c, 0, 81, 0.8f, 0.11f, -0.15f);
    Mallet(c, Frames(0.1), 88, 1.0f, 0.12f, 0.15f);
}

void Clean(Canvas& c) {
    Sparkle(c, 0.0, 0.025, {84, 86, 88, 91, 93, 96, 98, 100, 103, 105}, 0.6f, 0.04f);
    Bell(c, Frames(0.225), MidiHz(105), 0.5f, 0.08f, 0.3f);
    Play(c, 0,
         Noise{.pass = Pass::High,
               .cutoff = 5000.0f,
               .cutoffTo = 9000.0f,
               .env = {.attack = 0.01f, .decay = 0.08f, .sustain = 0.2f, .gate = 0.25f, .release = 0.1f},
               .gain = 0.12f,
               .seed = 13});
}

void Good(Canvas& c) {
    Mallet(c, 0, 72, 0.8f, 0.12f, -0.2f);
    Mallet(c, Frames(0.085), 76, 0.85f, 0.12f, 0.0f);
    Mallet(c, Frames(0.17), 79, 1.0f, 0.15f, 0.2f);
    Bell(c, Frames(0.17), MidiHz(91), 0.25f, 0.1f, -0.3f);
}

// Four notes up a major chord, each doubled a chord tone lower, over a held
// triad: the three-row reward.
void Arpeggio4(Canvas& c, const std::array<int, 4>& melody, const std::array<int, 4>& harmony,
               const std::array<int, 3>& triad, double spacing, Wave padWave) {
    for (size_t i = 0; i < melody.size(); ++i) {
        const int64_t at = Frames(spacing * static_cast<double>(i));
        const bool last = i + 1 == melody.size();
        const float pan = -0.3f + 0.2f * static_cast<float>(i);
        Mallet(c, at, melody[i], last ? 1.0f : 0.85f, last ? 0.2f : 0.13f, pan);
        Mallet(c, at, harmony[i], 0.35f, 0.12f, -pan);
    }
    for (size_t i = 0; i < triad.size(); ++i) {
        Play(c, 0,
             Tone{.wave = padWave,
                  .freq = MidiHz(triad[i]),
                  .detuneCents = 7.0f,
                  .env = {.attack = 0.25f, .decay = 0.5f, .sustain = 0.7f, .gate = 0.85f, .release = 0.3f},
                  .cutoff = padWave == Wave::Brass ? 1800.0f : 0.0f,
                  .gain = 0.75f,
                  .pan = -0.4f + 0.4f * static_cast<float>(i)});
    }
}

void Super(Canvas& c) { Arpeggio4(c, {74, 78, 81, 86}, {71, 74, 78, 81}, {62, 66, 69}, 0.075, Wave::Soft); }

void Great(Canvas& c) { Arpeggio4(c, {77, 81, 84, 89}, {69, 72, 77, 81}, {65, 69, 72}, 0.07, Wave::Brass); }

void Fantastic(Canvas& c) {
    struct Hit {
        double at;
        double gate;
        std::vector<int> notes;
    };
    const std::vector<Hit> hits{
        {0.00, 0.07, {67, 64}}, {0.10, 0.07, {67, 64}}, {0.20, 0.07, {67, 64}},
        {0.30, 0.16, {72, 67}}, {0.48, 0.12, {76, 72}}, {0.62, 0.7, {79, 76, 72, 60}},
    };
    for (const Hit& hit : hits) {
        for (size_t v = 0; v < hit.notes.size(); ++v) {
            Play(c, Frames(hit.at),
                 Tone{.wave = Wave::Brass,
                      .freq = MidiHz(hit.notes[v]),
                      .detuneCents = 8.0f,
                      .vibratoHz = 5.5f,
                      .vibratoDepth = 0.003f,
                      .env = {.attack = 0.025f,
                              .decay = 0.12f,
                              .sustain = 0.75f,
                              .gate = static_cast<float>(hit.gate),
                              .release = 0.15f},
                      .cutoff = 900.0f,
                      .cutoffEnv = 3000.0f,
                      .cutoffDecay = 0.12f,
                      .gain = v == 0 ? 0.5f : 0.35f,
                      .pan = v % 2 == 0 ? 0.15f : -0.15f});
        }
    }
    Play(c, Frames(0.62),
         Tone{.freq = 90.0f,
              .glideTo = 60.0f,
              .glideTime = 0.1f,
              .env = {.attack = 0.002f, .decay = 0.15f, .gate = 0.4f, .release = 0.1f},
              .gain = 0.4f});
    // The tail: a shower of high pentatonic bells, quieter as it goes.
    constexpr std::array<int, 10> PENTATONIC{84, 86, 88, 91, 93, 96, 98, 100, 103, 105};
    Rng rng(2024);
    constexpr int TAIL = 16;
    for (int i = 0; i < TAIL; ++i) {
        const float fall = static_cast<float>(i) / TAIL;
        Bell(c, Frames(0.75 + 0.04 * i), MidiHz(PENTATONIC[static_cast<size_t>(rng.Below(10))]), 0.5f - 0.3f * fall,
             0.05f, rng.Bipolar() * 0.6f);
    }
    Play(c, Frames(0.65),
         Noise{.pass = Pass::High,
               .cutoff = 7000.0f,
               .env = {.attack = 0.2f, .decay = 0.3f, .sustain = 0.0f, .gate = 0.6f, .release = 0.2f},
               .gain = 0.08f,
               .seed = 17});
}

void GameOver(Canvas& c) {
    const auto lead = [&](double at, int midi, float gate, float gain, float droop) {
        Play(c, Frames(at),
             Tone{.wave = Wave::Square,
                  .freq = MidiHz(midi),
                  .glideTo = droop != 0.0f ? MidiHz(midi) * droop : 0.0f,
                  .glideTime = gate,
                  .vibratoHz = 5.0f,
                  .vibratoDepth = 0.004f,
                  .env = {.attack = 0.01f, .decay = 0.15f, .sustain = 0.6f, .gate = gate, .release = 0.3f},
                  .cutoff = 1400.0f,
                  .gain = gain});
    };
    // E, D, C over thirds below, landing on a drooping A minor.
    lead(0.00, 76, 0.2f, 0.7f, 0.0f);
    lead(0.00, 72, 0.2f, 0.3f, 0.0f);
    lead(0.24, 74, 0.2f, 0.7f, 0.0f);
    lead(0.24, 71, 0.2f, 0.3f, 0.0f);
    lead(0.48, 72, 0.2f, 0.7f, 0.0f);
    lead(0.48, 69, 0.2f, 0.3f, 0.0f);
    const float droop = std::pow(2.0f, -40.0f / 1200.0f);
    lead(0.72, 69, 0.6f, 0.7f, droop);
    for (int midi : {57, 60, 64}) {
        Play(c, Frames(0.72),
             Tone{.wave = Wave::Soft,
                  .freq = MidiHz(midi),
                  .glideTo = MidiHz(midi) * droop,
                  .glideTime = 0.6f,
                  .detuneCents = 6.0f,
                  .env = {.attack = 0.03f, .decay = 0.5f, .sustain = 0.6f, .gate = 0.6f, .release = 0.35f},
                  .gain = 0.3f,
                  .pan = static_cast<float>(midi - 60) * 0.1f});
    }
    Play(c, Frames(0.72),
         Tone{.wave = Wave::Soft,
              .freq = MidiHz(45),
              .glideTo = MidiHz(45) * droop,
              .glideTime = 0.6f,
              .env = {.attack = 0.01f, .decay = 0.5f, .sustain = 0.6f, .gate = 0.6f, .release = 0.35f},
              .gain = 0.5f});
}

void ClaimReward(Canvas& c) {
    // Two coin blips, then a run of bells climbing to a top note that rings out.
    const auto coin = [&](double at, int midi, float decay) {
        Play(c, Frames(at),
             Tone{.wave = Wave::Square,
                  .freq = MidiHz(midi),
                  .env = {.attack = 0.001f, .decay = decay, .gate = 3.5f * decay, .release = decay},
                  .cutoff = 5000.0f,
                  .gain = 0.6f});
    };
    coin(0.00, 88, 0.04f);
    coin(0.06, 93, 0.06f);
    Sparkle(c, 0.12, 0.04, {95, 97, 100, 102, 105, 107, 109}, 0.35f, 0.05f);
    Bell(c, Frames(0.40), MidiHz(109), 0.5f, 0.12f, 0.2f);
    Play(c, Frames(0.1),
         Noise{.pass = Pass::High,
               .cutoff = 7000.0f,
               .env = {.attack = 0.05f, .decay = 0.1f, .gate = 0.25f, .release = 0.08f},
               .gain = 0.05f,
               .seed = 19});
}

struct EffectRecipe {
    std::string_view name;
    double seconds;
    void (*render)(Canvas&);
};

constexpr std::array<EffectRecipe, 13> EFFECTS{{
    {"s_move", 0.05, Move},
    {"s_fast_down", 0.32, FastDown},
    {"s_change", 0.1, Change},
    {"brick_stop", 0.16, BrickStop},
    {"Nice", 0.7, Nice},
    {"s_clean", 0.62, Clean},
    {"Good", 0.9, Good},
    {"Super", 1.25, Super},
    {"Great", 1.25, Great},
    {"Fantastic", 1.6, Fantastic},
    {"game_over", 1.7, GameOver},
    {"click", 0.03, Click},
    {"claim_reward", 1.0, ClaimReward},
}};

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
void Background(Canvas& c) {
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
void GameLoop(Canvas& c) {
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
    void (*render)(Canvas&);
};

constexpr std::array<MusicRecipe, 2> MUSIC{{
    {"background", 84, 16, Background},
    {"m_game_bg", 140, 24, GameLoop},
}};

template <size_t N, class Recipe>
std::vector<std::string_view> NamesOf(const std::array<Recipe, N>& recipes) {
    std::vector<std::string_view> names;
    names.reserve(N);
    for (const Recipe& r : recipes) {
        names.push_back(r.name);
    }
    return names;
}

}  // namespace

const std::vector<std::string_view>& EffectNames() {
    static const std::vector<std::string_view> names = NamesOf(EFFECTS);
    return names;
}

const std::vector<std::string_view>& MusicNames() {
    static const std::vector<std::string_view> names = NamesOf(MUSIC);
    return names;
}

PcmClip MakeEffect(std::string_view name) {
    for (const EffectRecipe& recipe : EFFECTS) {
        if (recipe.name == name) {
            Canvas canvas(Frames(recipe.seconds), false);
            recipe.render(canvas);
            return FinishEffect(name, canvas);
        }
    }
    throw std::invalid_argument("unknown sound effect: " + std::string(name));
}

PcmClip MakeMusic(std::string_view name) {
    for (const MusicRecipe& recipe : MUSIC) {
        if (recipe.name == name) {
            const int64_t beat = SAMPLE_RATE * 60 / recipe.bpm;
            Canvas canvas(beat * 4 * recipe.bars, true);
            recipe.render(canvas);
            return ToPcm(name, canvas, MUSIC_PEAK_DB);
        }
    }
    throw std::invalid_argument("unknown music: " + std::string(name));
}

bool WriteWav(const std::string& path, const std::vector<int16_t>& interleavedStereo, int sampleRate) {
    if (interleavedStereo.size() % 2 != 0 || sampleRate <= 0) {
        return false;
    }
    constexpr uint32_t CHANNELS = 2;
    constexpr uint32_t BYTES_PER_SAMPLE = 2;
    const uint64_t dataBytes = static_cast<uint64_t>(interleavedStereo.size()) * BYTES_PER_SAMPLE;
    if (dataBytes > 0xFFFFFFFFull - 36) {
        return false;
    }
    std::vector<char> bytes;
    bytes.reserve(44 + static_cast<size_t>(dataBytes));
    const auto text = [&](const char* s) { bytes.insert(bytes.end(), s, s + 4); };
    // WAV is little-endian whatever the host is.
    const auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
    };
    const auto u16 = [&](uint32_t v) {
        bytes.push_back(static_cast<char>(v & 0xFF));
        bytes.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    const auto rate = static_cast<uint32_t>(sampleRate);
    text("RIFF");
    u32(static_cast<uint32_t>(36 + dataBytes));
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(1);  // PCM
    u16(CHANNELS);
    u32(rate);
    u32(rate * CHANNELS * BYTES_PER_SAMPLE);
    u16(CHANNELS * BYTES_PER_SAMPLE);
    u16(BYTES_PER_SAMPLE * 8);
    text("data");
    u32(static_cast<uint32_t>(dataBytes));
    for (int16_t s : interleavedStereo) {
        u16(static_cast<uint16_t>(s));
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        return false;
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

}  // namespace art
