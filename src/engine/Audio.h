#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Behaviour.h"

namespace engine {

inline constexpr int AUDIO_RATE = 44100;  // frames per second, interleaved stereo int16

// A clip's sound made as it plays, for clips too long to hold whole.
class ClipStream {
public:
    virtual ~ClipStream() = default;
    // Moves to a frame of the clip.
    virtual void Seek(size_t frame) = 0;
    // Writes the next `frames` frames, interleaved stereo, going on at the
    // clip's start after its end.
    virtual void Render(int16_t* interleaved, size_t frames) = 0;
};

// A sound by name: interleaved stereo samples at AUDIO_RATE, held whole or,
// when `openStream` is set, made as it plays (`streamFrames` long). A clip
// registered with Resources::AddClipMaker is known by name and length at once
// and gets its samples later; until then it is not ready and plays nothing.
struct AudioClip {
    std::string name;
    std::vector<int16_t> samples;
    std::function<std::unique_ptr<ClipStream>()> openStream;
    size_t streamFrames = 0;
    bool pending = false;      // samples still to be made
    size_t pendingFrames = 0;  // the length it will have
    [[nodiscard]] bool IsStreamed() const { return static_cast<bool>(openStream); }
    [[nodiscard]] bool IsReady() const { return !pending; }
    [[nodiscard]] size_t Frames() const {
        return openStream ? streamFrames : pending ? pendingFrames : samples.size() / 2;
    }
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

    // A clip not ready yet (its samples still to be made) is skipped: nothing
    // plays, and the source stays stopped.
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
    void MixStreamInto(float* out, size_t frames) const;

    uint64_t voice_ = 0;
    // Reads a streamed clip for the recording, from where it last stopped.
    mutable std::unique_ptr<ClipStream> reader_;
    mutable const AudioClip* readerClip_ = nullptr;
    mutable size_t readerAt_ = 0;
    mutable std::vector<int16_t> readerScratch_;
    bool playing_ = false;
    bool paused_ = false;
    double position_ = 0.0;
    float volume_ = 1.0f;
};

}  // namespace engine
