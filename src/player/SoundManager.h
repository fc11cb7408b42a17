#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Audio.h"
#include "engine/Behaviour.h"
#include "engine/Ref.h"

namespace KestrelGame {

// The scene's sound player: looping music tracks and one-shot effects by clip
// name, and the player's two switches "music" and "sound" in the prefs store.
class SoundManager final : public engine::Behaviour {
public:
    float volumeMusic = 1.0f;
    bool debugLevel = false;
    std::vector<engine::ClipPtr> musics;
    std::vector<engine::ClipPtr> sounds;

    static SoundManager* Instance();

    void PlayMusic(const std::string& musicName) { PlayMusic(musicName, false); }
    void PlayMusic(const std::string& musicName, bool isReload);
    void StopAllMusic();
    void MusicOn();
    void MusicOff();
    [[nodiscard]] bool IsMusicOn() const;

    void PlaySound(const std::string& soundName) { PlaySound(soundName, -1.0f, nullptr); }
    void PlaySound(const std::string& soundName, float time, std::function<void()> callback);
    void SoundOn();
    void SoundOff();
    [[nodiscard]] bool IsSoundOn() const;

    // Hushed, no effect and no music starts, whatever the switches say (a game played
    // through unseen before it is watched); the switches are left as they are.
    static void Hush(bool hushed) { hushed_ = hushed; }
    [[nodiscard]] static bool Hushed() { return hushed_; }

    void PauseMusic();
    void ResumeMusic();
    void StopMusic(const std::string& music);
    void PlayContinue(const std::string& music);

    [[nodiscard]] const std::vector<engine::Ref<engine::AudioSource>>& MusicList() const { return musicList; }

private:
    // The one clip of that name; throws when there is none or more than one.
    static engine::ClipPtr SingleClip(const std::vector<engine::ClipPtr>& clips, const std::string& name);
    // The one music source of that name, or null; throws when there are several.
    [[nodiscard]] engine::AudioSource* FindMusic(const std::string& name) const;
    void StartNewMusic(const engine::ClipPtr& clip);

    static inline engine::Ref<SoundManager> ins;
    static inline bool hushed_ = false;
    std::vector<engine::Ref<engine::AudioSource>> musicList;
};

}  // namespace KestrelGame
