#pragma once
// The synthesizer every sound of the game is made with: table oscillators,
// envelopes, filters, noise and struck partials, each a voice that renders
// mono blocks. Effects and music are written on top of it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <variant>

#include "art/ChimeVoice.h"
#include "art/NoiseVoice.h"
#include "art/SynthTables.h"
#include "art/ToneVoice.h"

namespace art::synth {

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
