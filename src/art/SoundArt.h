#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Every sound of the game is synthesized here at start-up, so the repository
// holds no audio assets. Output is deterministic: the same bytes on every run.
namespace art {

inline constexpr int SAMPLE_RATE = 44100;  // frames per second

struct PcmClip {
    std::string name;
    std::vector<int16_t> samples;  // interleaved stereo: L, R, L, R, ...

    [[nodiscard]] double LengthSeconds() const;
};

// Names of every effect and every music loop, in a fixed order.
const std::vector<std::string_view>& EffectNames();
const std::vector<std::string_view>& MusicNames();

// Effects peak near -3 dBFS; music loops peak near -6 dBFS so effects sit above
// them. A music clip is a seamless loop: its last frame flows into its first.
// Both throw std::invalid_argument for a name they do not know.
[[nodiscard]] PcmClip MakeEffect(std::string_view name);
// The length in frames of an effect MakeEffect would make, known without making it.
[[nodiscard]] int64_t EffectFrames(std::string_view name);
[[nodiscard]] PcmClip MakeMusic(std::string_view name);

// Writes a 16-bit PCM stereo WAV file. Returns false when the file cannot be
// written or the sample count is odd (not whole stereo frames).
bool WriteWav(const std::string& path, const std::vector<int16_t>& interleavedStereo, int sampleRate = SAMPLE_RATE);

}  // namespace art
