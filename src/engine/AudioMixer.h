#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class AudioSource;

// The engine's side of audio: every source that has played, the clips started
// since they were last taken, and the mixed output when recording.
class AudioMixer {
public:
    struct PlayedClip {
        std::string name;
        bool loop;
    };

    void Register(AudioSource* s) { sources_.push_back(s); }
    void NotePlayed(const std::string& name, bool loop) { played_.push_back({name, loop}); }
    uint64_t NextVoice() { return ++lastVoice_; }
    std::vector<PlayedClip> TakePlayed();
    // Drops sources that are being destroyed.
    void DropDying();
    // Moves every source on by `seconds` of unscaled time, mixing when recording.
    void Advance(double seconds);
    [[nodiscard]] const std::vector<AudioSource*>& Sources() const { return sources_; }

    void StartRecording() { recording_ = true; }
    [[nodiscard]] const std::vector<int16_t>& Recording() const { return recorded_; }
    void TakeRecording(std::vector<int16_t>& into) {
        into.clear();
        into.swap(recorded_);
    }

private:
    std::vector<AudioSource*> sources_;
    std::vector<PlayedClip> played_;
    uint64_t lastVoice_ = 0;
    bool recording_ = false;
    std::vector<int16_t> recorded_;
    std::vector<float> mixBuffer_;
    double carry_ = 0.0;
};

}  // namespace engine
