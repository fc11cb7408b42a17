#include "platform/sound/MixerAudio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <string>

#include "engine/Log.h"

namespace platform {

void MixerAudio::ChunkDeleter::operator()(Mix_Chunk* c) const { Mix_FreeChunk(c); }

MixerAudio::MixerAudio() = default;

void MixerAudio::Open() {
    if (opened_) return;
    opened_ = true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(engine::AUDIO_RATE, AUDIO_S16SYS, 2, 1024) != 0) {
        engine::Log::Warning(std::string("no sound device; playing silent: ") + SDL_GetError());
        return;
    }
    open_ = true;
    Mix_AllocateChannels(CHANNELS);
    channelVoice_.assign(CHANNELS, 0);
    int rate = 0, channels = 0;
    Uint16 format = 0;
    canStream_ =
        Mix_QuerySpec(&rate, &format, &channels) != 0 && rate == engine::AUDIO_RATE && format == AUDIO_S16SYS && channels == 2;
    if (canStream_)
        Mix_HookMusic(&MixerAudio::MixStreams, this);
    else
        engine::Log::Warning("the sound device does not play 16-bit stereo at 44.1 kHz; the music stays silent");
}

MixerAudio::~MixerAudio() {
    if (!open_) return;
    Mix_HookMusic(nullptr, nullptr);
    Mix_HaltChannel(-1);
    chunks_.clear();
    Mix_CloseAudio();
}

void MixerAudio::Play(uint64_t voice, const engine::ClipPtr& clip, bool loop, float volume) {
    if (!clip || clip->Frames() == 0) return;
    const int level = static_cast<int>(volume * MIX_MAX_VOLUME);
    if (clip->IsStreamed()) {
        // Before the device opens, the music waits for it.
        if (opened_ && !canStream_) return;
        std::lock_guard lock(streamsMutex_);
        streams_.push_back({voice, clip, nullptr, loop, false, level});
        return;
    }
    if (!open_) return;
    Mix_Chunk* chunk = ChunkFor(clip);
    if (!chunk) return;
    const int ch = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
    if (ch < 0 || ch >= CHANNELS) return;
    Mix_Volume(ch, level);
    if (channelVoice_[ch]) voiceChannel_.erase(channelVoice_[ch]);
    channelVoice_[ch] = voice;
    voiceChannel_[voice] = ch;
}

void MixerAudio::Stop(uint64_t voice) {
    if (int ch = Channel(voice); ch >= 0) {
        Mix_HaltChannel(ch);
        channelVoice_[ch] = 0;
        voiceChannel_.erase(voice);
        return;
    }
    std::unique_ptr<engine::ClipStream> closing;  // freed outside the lock
    std::lock_guard lock(streamsMutex_);
    auto it = std::find_if(streams_.begin(), streams_.end(), [voice](const Streamed& s) { return s.voice == voice; });
    if (it == streams_.end()) return;
    closing = std::move(it->stream);
    streams_.erase(it);
}

void MixerAudio::Pause(uint64_t voice) {
    if (int ch = Channel(voice); ch >= 0) {
        Mix_Pause(ch);
        return;
    }
    std::lock_guard lock(streamsMutex_);
    if (Streamed* s = FindStreamed(voice)) s->paused = true;
}

void MixerAudio::Resume(uint64_t voice) {
    if (int ch = Channel(voice); ch >= 0) {
        Mix_Resume(ch);
        return;
    }
    std::lock_guard lock(streamsMutex_);
    if (Streamed* s = FindStreamed(voice)) s->paused = false;
}

void MixerAudio::SetVolume(uint64_t voice, float volume) {
    const int level = static_cast<int>(volume * MIX_MAX_VOLUME);
    if (int ch = Channel(voice); ch >= 0) {
        Mix_Volume(ch, level);
        return;
    }
    std::lock_guard lock(streamsMutex_);
    if (Streamed* s = FindStreamed(voice)) s->volume = level;
}

MixerAudio::Streamed* MixerAudio::FindStreamed(uint64_t voice) {
    for (Streamed& s : streams_)
        if (s.voice == voice) return &s;
    return nullptr;
}

// On the audio thread, before the channels are mixed in: each stream is
// mixed at its volume exactly as a channel would be.
void MixerAudio::MixStreams(void* self, uint8_t* out, int bytes) {
    auto& audio = *static_cast<MixerAudio*>(self);
    std::lock_guard lock(audio.streamsMutex_);
    const size_t frames = static_cast<size_t>(bytes) / (2 * sizeof(int16_t));
    for (Streamed& s : audio.streams_) {
        if (s.paused || s.volume <= 0) continue;
        if (!s.stream) s.stream = s.clip->openStream();
        if (!s.stream) continue;
        size_t n = frames;
        if (!s.loop) n = std::min(n, s.clip->Frames() - std::min(s.played, s.clip->Frames()));
        if (n == 0) continue;
        audio.scratch_.resize(n * 2);
        s.stream->Render(audio.scratch_.data(), n);
        s.played += n;
        SDL_MixAudioFormat(out, reinterpret_cast<const Uint8*>(audio.scratch_.data()), AUDIO_S16SYS,
                           static_cast<Uint32>(n * 2 * sizeof(int16_t)), s.volume);
    }
}

int MixerAudio::Channel(uint64_t voice) const {
    auto it = voiceChannel_.find(voice);
    // A channel that has been handed to a newer voice is not this voice's any more.
    if (it == voiceChannel_.end() || channelVoice_[it->second] != voice) return -1;
    return it->second;
}

Mix_Chunk* MixerAudio::ChunkFor(const engine::ClipPtr& clip) {
    auto it = chunks_.find(clip.get());
    if (it != chunks_.end()) return it->second.chunk.get();
    auto* bytes = reinterpret_cast<Uint8*>(const_cast<int16_t*>(clip->samples.data()));
    Loaded l{clip, std::unique_ptr<Mix_Chunk, ChunkDeleter>(
                       Mix_QuickLoad_RAW(bytes, static_cast<Uint32>(clip->samples.size() * sizeof(int16_t))))};
    Mix_Chunk* raw = l.chunk.get();
    chunks_.emplace(clip.get(), std::move(l));
    return raw;
}

}  // namespace platform
