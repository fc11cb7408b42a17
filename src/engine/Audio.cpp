#include "engine/Audio.h"

#include <algorithm>
#include <cmath>

#include "engine/Engine.h"
#include "engine/Resources.h"

namespace engine {

AudioSource::~AudioSource() {
    if (playing_ && Engine::Exists()) Engine::Get().Audio().Stop(voice_);
}

void AudioSource::Play() {
    if (!clip || !Engine::Exists()) return;
    Engine& e = Engine::Get();
    if (!Resources::MakeForPlay(clip)) {
        // A sound asked for before it is made is dropped rather than waited for
        // (one made when first played is made now).
        Stop();
        return;
    }
    if (voice_ == 0) e.RegisterSource(this);
    if (playing_) e.Audio().Stop(voice_);
    voice_ = e.NextVoice();
    playing_ = true;
    paused_ = false;
    position_ = 0.0;
    e.Audio().Play(voice_, clip, loop, volume_);
    e.NoteClipPlayed(GetObject() ? GetObject()->name : clip->name, loop);
}

void AudioSource::Stop() {
    if (playing_ && Engine::Exists()) Engine::Get().Audio().Stop(voice_);
    playing_ = false;
    paused_ = false;
    position_ = 0.0;
}

void AudioSource::Pause() {
    if (!playing_ || paused_) return;
    paused_ = true;
    Engine::Get().Audio().Pause(voice_);
}

void AudioSource::UnPause() {
    if (!playing_ || !paused_) return;
    paused_ = false;
    Engine::Get().Audio().Resume(voice_);
}

void AudioSource::SetVolume(float v) {
    volume_ = std::clamp(v, 0.0f, 1.0f);
    if (playing_) Engine::Get().Audio().SetVolume(voice_, volume_);
}

void AudioSource::Advance(double seconds) {
    if (!playing_ || paused_ || !clip) return;
    position_ += seconds;
    const double length = clip->Length();
    if (position_ < length) return;
    // With a 2 s loop, 2.3 s wraps to 0.3 s. A zero length must not get in here, since the
    // subtraction would never end.
    if (loop && length > 0.0) {
        while (position_ >= length) position_ -= length;
    } else {
        Stop();
    }
}

void AudioSource::MixInto(float* out, size_t frames) const {
    if (!clip || clip->Frames() == 0) return;
    if (clip->IsStreamed()) {
        MixStreamInto(out, frames);
        return;
    }
    const size_t total = clip->Frames();
    auto at = static_cast<size_t>(position_ * AUDIO_RATE);
    const float gain = volume_ / 32768.0f;
    for (size_t i = 0; i < frames; ++i, ++at) {
        if (at >= total) {
            if (!loop) break;
            at = 0;
        }
        out[2 * i] += clip->samples[2 * at] * gain;
        out[2 * i + 1] += clip->samples[2 * at + 1] * gain;
    }
}

void AudioSource::MixStreamInto(float* out, size_t frames) const {
    const size_t total = clip->Frames();
    // Rounded, so that a position a hair short of a frame still continues the stream.
    size_t at = static_cast<size_t>(std::llround(position_ * AUDIO_RATE)) % total;
    if (!reader_ || readerClip_ != clip.get()) {
        reader_ = clip->openStream();
        readerClip_ = clip.get();
        readerAt_ = 0;
        if (!reader_) return;
    }
    // Within a frame or two of where it stopped is the same stream going on.
    const size_t gap = at > readerAt_ ? at - readerAt_ : readerAt_ - at;
    // The second test catches the wrap at the clip's end: with total 1000, at 999 and readerAt_ 0
    // the gap is 999, yet the two are one frame apart and the stream just goes on.
    if (gap <= 2 || gap >= total - 2)
        at = readerAt_;
    else
        reader_->Seek(at);
    // Render wraps to the start by itself, so a clip that does not loop is cut at its end: total
    // 1000 and at 990 leave 10 frames.
    const size_t n = loop ? frames : std::min(frames, total - at);
    readerScratch_.resize(n * 2);
    reader_->Render(readerScratch_.data(), n);
    readerAt_ = (at + n) % total;
    const float gain = volume_ / 32768.0f;
    for (size_t i = 0; i < 2 * n; ++i) out[i] += readerScratch_[i] * gain;
}

void AudioSource::OnDisable() {
    // A source on an inactive object falls silent, as in common engines.
    Stop();
}

void AudioSource::OnDestroy() { Stop(); }

}  // namespace engine
