#pragma once
#include <SDL.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/Audio.h"

namespace platform {

// The game's own mixer on SDL's audio device (16-bit stereo at the engine's
// rate; SDL converts for a device that plays otherwise). A clip held whole
// plays on a channel of its own; a streamed clip (the music) is made as it
// plays. Each buffer is mixed as SDL_mixer mixed it: the streams first, then
// the channels in their order, each added at its volume with
// SDL_MixAudioFormat.
class MixerAudio final : public engine::AudioOutput {
public:
    MixerAudio();
    ~MixerAudio() override;
    // Opens the sound device (silent when there is none). Until then effects
    // are not heard and music waits to start.
    void Open();
    MixerAudio(const MixerAudio&) = delete;
    MixerAudio& operator=(const MixerAudio&) = delete;

    void Play(uint64_t voice, const engine::ClipPtr& clip, bool loop, float volume) override;
    void Stop(uint64_t voice) override;
    void Pause(uint64_t voice) override;
    void Resume(uint64_t voice) override;
    void SetVolume(uint64_t voice, float volume) override;

private:
    static constexpr int CHANNELS = 64;
    static constexpr int MAX_VOLUME = SDL_MIX_MAXVOLUME;
    // A clip held whole, playing. Changed on the main thread with the device
    // locked, read by the audio thread; a clip is let go only on the main thread.
    struct Channel {
        engine::ClipPtr clip;  // keeps the samples alive while they play
        size_t position = 0;   // in samples (two a frame)
        bool playing = false;
        bool loop = false;
        bool paused = false;
        int volume = MAX_VOLUME;
    };
    // A streamed voice; its stream is opened by the audio thread when it first plays.
    struct Streamed {
        uint64_t voice;
        engine::ClipPtr clip;
        std::unique_ptr<engine::ClipStream> stream;
        bool loop;
        bool paused = false;
        int volume;
        size_t played = 0;  // frames, for a clip that does not loop
    };

    static void Fill(void* self, Uint8* out, int bytes);
    void MixStreams(uint8_t* out, int bytes);
    void MixChannels(uint8_t* out, int bytes);
    int ChannelOf(uint64_t voice) const;
    Streamed* FindStreamed(uint64_t voice);

    bool opened_ = false;
    SDL_AudioDeviceID device_ = 0;
    std::vector<Channel> channels_;
    std::vector<uint64_t> channelVoice_;
    std::map<uint64_t, int> voiceChannel_;
    std::mutex streamsMutex_;  // the audio thread mixes the streams
    std::vector<Streamed> streams_;
    std::vector<int16_t> scratch_;
};

}  // namespace platform
