#pragma once
// The synthesizer's chime voice: decaying sine partials struck together.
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

}  // namespace art::synth
