#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Behaviour.h"

namespace engine {

inline constexpr int AUDIO_RATE = 44100;  // frames per second, interleaved stereo int16

// A sound by name: interleaved stereo samples at AUDIO_RATE.
struct AudioClip {
    std::string name;
    std::vector<int16_t> samples;
    [[nodiscard]] size_t Frames() const { return samples.size() / 2; }
    [[nodiscard]] float Length() const { return static_cast<float>(Frames()) / AUDIO_RATE; }
};
using ClipPtr = std::shared_ptr<const AudioClip>;

// The device side of audio. The engine keeps every source's state itself (so
// the silent back end behaves exactly like the real one) and tells the output
// what to do.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual void Play(uint64_t voice, const ClipPtr& clip, bool loop, float volume) = 0;
    virtual void Stop(uint64_t voice) = 0;
    virtual void Pause(uint64_t voice) = 0;
    virtual void Resume(uint64_t voice) = 0;
    virtual void SetVolume(uint64_t voice, float volume) = 0;
};

// Plays one clip. Playing state and position are kept on the engine's unscaled
// time, so they are the same with or without a sound device.
class AudioSource final : public Behaviour {
public:
    ClipPtr clip;
    bool loop = false;
    float spatialBlend = 0.0f;  // 0: plain stereo; there is no 3D sound

    ~AudioSource() override;

    void Play();
    void Stop();
    void Pause();
    void UnPause();
    void SetVolume(float v);
    [[nodiscard]] float Volume() const { return volume_; }
    // A paused source is not playing: Play restarts it, UnPause resumes it.
    [[nodiscard]] bool IsPlaying() const { return playing_ && !paused_; }
    [[nodiscard]] bool IsPaused() const { return paused_; }
    // Playback position in seconds.
    [[nodiscard]] float Time() const { return static_cast<float>(position_); }

    // Called by the engine once a frame.
    void Advance(double seconds);
    // Mixes this source's next `frames` frames into `out` (stereo, float).
    void MixInto(float* out, size_t frames) const;

protected:
    void OnDisable() override;
    void OnDestroy() override;

private:
    uint64_t voice_ = 0;
    bool playing_ = false;
    bool paused_ = false;
    double position_ = 0.0;
    float volume_ = 1.0f;
};

}  // namespace engine
