#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/Audio.h"

struct Mix_Chunk;

namespace platform {

// SDL_mixer output. A clip held whole plays on a channel of its own; a
// streamed clip (the music) is made as it plays, through the mixer's music hook.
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
    struct ChunkDeleter {
        void operator()(Mix_Chunk* c) const;
    };
    struct Loaded {
        engine::ClipPtr clip;  // keeps the samples alive under the chunk
        std::unique_ptr<Mix_Chunk, ChunkDeleter> chunk;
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

    static void MixStreams(void* self, uint8_t* out, int bytes);
    int Channel(uint64_t voice) const;
    Mix_Chunk* ChunkFor(const engine::ClipPtr& clip);
    Streamed* FindStreamed(uint64_t voice);

    bool opened_ = false;
    bool open_ = false;
    bool canStream_ = false;
    std::vector<uint64_t> channelVoice_;
    std::map<uint64_t, int> voiceChannel_;
    std::map<const engine::AudioClip*, Loaded> chunks_;
    std::mutex streamsMutex_;  // the audio thread mixes the streams
    std::vector<Streamed> streams_;
    std::vector<int16_t> scratch_;
};

}  // namespace platform
