/*
 * Turns voices into one stream of 16-bit stereo that SDL pulls a buffer at a time. The game's
 * calls only change state: Play puts a clip held whole on a free channel or queues a streamed one,
 * and the other calls look for a voice among the channels first, then among the streams. SDL's
 * audio thread runs Fill, which renders from that state. Channels are guarded by the device's lock
 * and streams by a mutex, while the tables that tie voices to channels stay outside both because
 * the callback never reads them.
 */
#include "platform/sound/MixerAudio.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/Log.h"

namespace platform {

namespace {

constexpr int BUFFER_FRAMES = 1024;
constexpr size_t BYTES_PER_FRAME = 2 * sizeof(int16_t);

// Holds the device's lock for a scope: the audio thread mixes nothing meanwhile.
class DeviceLock {
public:
    explicit DeviceLock(SDL_AudioDeviceID device) : device_(device) {
        if (device_) SDL_LockAudioDevice(device_);
    }
    ~DeviceLock() {
        if (device_) SDL_UnlockAudioDevice(device_);
    }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

private:
    SDL_AudioDeviceID device_;
};

// Scales 0..1 to SDL's 0..128, truncating: 0.5 gives 64, 1.5 is held at 128, and 0.005 comes to 0,
// which is silence.
int Level(float volume) { return std::clamp(static_cast<int>(volume * SDL_MIX_MAXVOLUME), 0, SDL_MIX_MAXVOLUME); }

}  // namespace

MixerAudio::MixerAudio() = default;

void MixerAudio::Open() {
    if (opened_) return;
    // Set before anything can fail, so a failed open is not tried again and Play can tell "not
    // opened yet" from "no device".
    opened_ = true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        engine::Log::Warning(std::string("no sound device; playing silent: ") + SDL_GetError());
        return;
    }
    SDL_AudioSpec want{};
    want.freq = engine::AUDIO_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = BUFFER_FRAMES;
    want.callback = &MixerAudio::Fill;
    want.userdata = this;
    // Sized before the device is unpaused and not resized while it runs, since the callback walks
    // this vector.
    channels_.assign(CHANNELS, Channel{});
    channelVoice_.assign(CHANNELS, 0);
    // No change allowed: SDL converts to whatever the device plays.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device_ == 0) {
        engine::Log::Warning(std::string("no sound device; playing silent: ") + SDL_GetError());
        channels_.clear();
        return;
    }
    SDL_PauseAudioDevice(device_, 0);
}

MixerAudio::~MixerAudio() {
    // Closing ends the callback before the members it reads are destroyed.
    if (device_) SDL_CloseAudioDevice(device_);
}

void MixerAudio::Play(uint64_t voice, const engine::ClipPtr& clip, bool loop, float volume) {
    if (!clip || clip->Frames() == 0) return;
    const int level = Level(volume);
    if (clip->IsStreamed()) {
        // Before the device opens, the music waits for it; with no device it stays silent.
        if (opened_ && !device_) return;
        std::lock_guard lock(streamsMutex_);
        streams_.push_back({voice, clip, nullptr, loop, false, level});
        return;
    }
    // A looping clip without one whole frame would keep MixChannels in its loop forever, as no
    // pass would fill anything.
    if (!device_ || clip->samples.size() < 2) return;
    engine::ClipPtr released;  // a clip that finished, let go outside the lock
    int ch = -1;
    {
        DeviceLock lock(device_);
        // The first channel that plays nothing, as SDL_mixer chose.
        for (int i = 0; i < CHANNELS && ch < 0; ++i)
            if (!channels_[static_cast<size_t>(i)].playing) ch = i;
        // With every channel taken the new sound is dropped; a paused channel counts as taken.
        if (ch < 0) return;
        Channel& c = channels_[static_cast<size_t>(ch)];
        // The audio thread only clears `playing`, so a finished clip stays here until its channel
        // is reused or stopped.
        released = std::move(c.clip);
        c.clip = clip;
        c.position = 0;
        c.loop = loop;
        c.paused = false;
        c.volume = level;
        c.playing = true;
    }
    // The channel's former voice loses its entry, so a late Stop for it cannot cut off the new
    // sound; 0 means no voice.
    if (channelVoice_[static_cast<size_t>(ch)]) voiceChannel_.erase(channelVoice_[static_cast<size_t>(ch)]);
    channelVoice_[static_cast<size_t>(ch)] = voice;
    voiceChannel_[voice] = ch;
}

void MixerAudio::Stop(uint64_t voice) {
    if (int ch = ChannelOf(voice); ch >= 0) {
        engine::ClipPtr released;
        {
            DeviceLock lock(device_);
            Channel& c = channels_[static_cast<size_t>(ch)];
            c.playing = false;
            released = std::move(c.clip);
        }
        channelVoice_[static_cast<size_t>(ch)] = 0;
        voiceChannel_.erase(voice);
        return;
    }
    // Declared before the lock because locals are destroyed in reverse order: the mutex is
    // released first.
    std::unique_ptr<engine::ClipStream> closing;  // freed outside the lock
    std::lock_guard lock(streamsMutex_);
    auto it = std::find_if(streams_.begin(), streams_.end(), [voice](const Streamed& s) { return s.voice == voice; });
    if (it == streams_.end()) return;
    closing = std::move(it->stream);
    streams_.erase(it);
}

void MixerAudio::Pause(uint64_t voice) {
    if (int ch = ChannelOf(voice); ch >= 0) {
        DeviceLock lock(device_);
        // `playing` stays true, which keeps both the channel and its position for Resume.
        channels_[static_cast<size_t>(ch)].paused = true;
        return;
    }
    std::lock_guard lock(streamsMutex_);
    if (Streamed* s = FindStreamed(voice)) s->paused = true;
}

void MixerAudio::Resume(uint64_t voice) {
    if (int ch = ChannelOf(voice); ch >= 0) {
        DeviceLock lock(device_);
        channels_[static_cast<size_t>(ch)].paused = false;
        return;
    }
    std::lock_guard lock(streamsMutex_);
    if (Streamed* s = FindStreamed(voice)) s->paused = false;
}

void MixerAudio::SetVolume(uint64_t voice, float volume) {
    const int level = Level(volume);
    if (int ch = ChannelOf(voice); ch >= 0) {
        DeviceLock lock(device_);
        channels_[static_cast<size_t>(ch)].volume = level;
        return;
    }
    std::lock_guard lock(streamsMutex_);
    if (Streamed* s = FindStreamed(voice)) s->volume = level;
}

// Call with streamsMutex_ held, and drop the pointer with it: Play and Stop can move the elements.
MixerAudio::Streamed* MixerAudio::FindStreamed(uint64_t voice) {
    for (Streamed& s : streams_)
        if (s.voice == voice) return &s;
    return nullptr;
}

// On the audio thread, with the device locked: silence, the streams, then the channels.
void MixerAudio::Fill(void* self, Uint8* out, int bytes) {
    auto& audio = *static_cast<MixerAudio*>(self);
    // SDL_MixAudioFormat adds to what the buffer already holds, so it has to start at zero.
    std::memset(out, 0, static_cast<size_t>(bytes));
    audio.MixStreams(out, bytes);
    audio.MixChannels(out, bytes);
}

// Each stream is mixed at its volume exactly as a channel is.
void MixerAudio::MixStreams(uint8_t* out, int bytes) {
    std::lock_guard lock(streamsMutex_);
    const size_t frames = static_cast<size_t>(bytes) / BYTES_PER_FRAME;
    for (Streamed& s : streams_) {
        // A paused or muted stream is not rendered and keeps its place, whereas a muted channel
        // moves on.
        if (s.paused || s.volume <= 0) continue;
        if (!s.stream) s.stream = s.clip->openStream();
        if (!s.stream) continue;
        size_t n = frames;
        // The inner min keeps the unsigned subtraction from wrapping. A clip of 2500 frames in
        // buffers of 1024 gives 1024, 1024, 452, then 0; the finished stream stays listed until
        // Stop.
        if (!s.loop) n = std::min(n, s.clip->Frames() - std::min(s.played, s.clip->Frames()));
        if (n == 0) continue;
        // One scratch buffer serves all streams, as each is mixed before the next is rendered.
        scratch_.resize(n * 2);
        s.stream->Render(scratch_.data(), n);
        s.played += n;
        SDL_MixAudioFormat(out, reinterpret_cast<const Uint8*>(scratch_.data()), AUDIO_S16SYS,
                           static_cast<Uint32>(n * BYTES_PER_FRAME), s.volume);
    }
}

// A channel that ends within the buffer stops there, or starts again from the
// beginning when it loops, until the buffer is full.
void MixerAudio::MixChannels(uint8_t* out, int bytes) {
    const size_t total = static_cast<size_t>(bytes) / sizeof(int16_t);
    for (Channel& c : channels_) {
        if (!c.playing || c.paused || !c.clip) continue;
        const std::vector<int16_t>& samples = c.clip->samples;
        // Whole frames only.
        const size_t length = samples.size() & ~size_t{1};
        size_t filled = 0;
        // A looping clip of 1500 samples in a buffer of 2048 adds 1500, rewinds, adds 548 and
        // resumes from 548 next time.
        while (filled < total && c.playing) {
            if (c.position >= length) {
                if (!c.loop) {
                    c.playing = false;
                    break;
                }
                c.position = 0;
            }
            const size_t n = std::min(total - filled, length - c.position);
            if (c.volume > 0)
                SDL_MixAudioFormat(out + filled * sizeof(int16_t),
                                   reinterpret_cast<const Uint8*>(samples.data() + c.position), AUDIO_S16SYS,
                                   static_cast<Uint32>(n * sizeof(int16_t)), c.volume);
            c.position += n;
            filled += n;
        }
        // A clip ending exactly with the buffer leaves the loop still marked playing; clearing it
        // here frees the channel at once.
        if (c.position >= length && !c.loop) c.playing = false;
    }
}

// Gives -1 for a streamed or unknown voice, which sends the callers on to the streams.
int MixerAudio::ChannelOf(uint64_t voice) const {
    auto it = voiceChannel_.find(voice);
    // A channel that has been handed to a newer voice is not this voice's any more.
    if (it == voiceChannel_.end() || channelVoice_[static_cast<size_t>(it->second)] != voice) return -1;
    return it->second;
}

}  // namespace platform
