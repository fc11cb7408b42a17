/*
 * Mixes the registered sources into 16-bit samples while recording, then moves their positions on;
 * the mix comes first because it starts from the position before the step.
 */
#include "engine/AudioMixer.h"

#include <algorithm>
#include <cmath>

#include "engine/Audio.h"

namespace engine {

std::vector<AudioMixer::PlayedClip> AudioMixer::TakePlayed() {
    std::vector<PlayedClip> out;
    out.swap(played_);
    return out;
}

void AudioMixer::DropDying() {
    std::erase_if(sources_, [](AudioSource* s) { return s->State() != Life::Alive; });
}

void AudioMixer::Advance(double dt) {
    if (recording_) {
        // The fraction of a frame is carried over so that the recording keeps time: 0.125 s is
        // 5512.5 frames, giving 5512 now and 5513 next time.
        const double want = dt * AUDIO_RATE + carry_;
        const auto frames = static_cast<size_t>(want);
        carry_ = want - static_cast<double>(frames);
        mixBuffer_.assign(frames * 2, 0.0f);
        for (AudioSource* s : sources_)
            if (s->State() == Life::Alive && s->IsPlaying()) s->MixInto(mixBuffer_.data(), frames);
        for (float v : mixBuffer_) {
            const float c = std::clamp(v, -1.0f, 1.0f);
            recorded_.push_back(static_cast<int16_t>(std::lround(c * 32767.0f)));
        }
    }
    // Index walk: a source that stops may start another.
    const size_t n = sources_.size();
    for (size_t i = 0; i < n; ++i)
        if (sources_[i]->State() == Life::Alive) sources_[i]->Advance(dt);
}

}  // namespace engine
