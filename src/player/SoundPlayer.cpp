#include "player/SoundPlayer.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Resources.h"
#include "player/AudioClipManager.h"
#include "player/SoundManager.h"

namespace scenes {

namespace {
constexpr std::array<std::string_view, 13> EFFECT_CLIPS{
    "s_move", "s_fast_down", "s_change",  "brick_stop", "Nice",  "s_clean",      "Good",
    "Super",  "Great",       "Fantastic", "game_over",  "click", "claim_reward",
};
constexpr std::array<std::string_view, 2> MUSIC_CLIPS{"background", "m_game_bg"};

template <size_t N>
std::vector<engine::ClipPtr> Clips(const std::array<std::string_view, N>& names) {
    std::vector<engine::ClipPtr> clips;
    clips.reserve(N);
    for (std::string_view name : names) {
        if (engine::ClipPtr clip = engine::Resources::GetClip(name))
            clips.push_back(std::move(clip));
        else
            engine::Log::Warning("the sound player has no clip " + std::string(name));
    }
    return clips;
}
}  // namespace

engine::Object* AddSoundPlayer(engine::Engine& e) {
    engine::Object* player = e.CreateObject("SoundManager");
    // Built inactive so that the clip lists are in place before Awake, as a
    // saved scene would have them.
    player->SetActive(false);
    auto* sound = player->AddComponent<KestrelGame::SoundManager>();
    // Music a little under full volume leaves room for the effects on top of it.
    sound->volumeMusic = 0.8f;
    sound->sounds = Clips(EFFECT_CLIPS);
    sound->musics = Clips(MUSIC_CLIPS);
    auto* tables = player->AddComponent<KestrelGame::AudioClipManager>();
    tables->audioClips = sound->sounds;
    tables->audioMusics = sound->musics;
    player->SetActive(true);
    return player;
}

}  // namespace scenes
