/*
 * Plays music and sound effects by clip name, subject to two stored switches and the `hushed_`
 * flag. A music track gets one looping source, which stays in `musicList` and is found again by
 * its object's name, while each effect gets an object of its own that a timer destroys once the
 * clip has run. The lookups throw on an ambiguous name, and the playing methods catch and log
 * that, so a bad name costs a sound and not the game.
 */
#include "player/SoundManager.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "framework/LogUtils.h"
#include "framework/Timer.h"

namespace KestrelGame {

namespace {
constexpr const char* MUSIC_KEY = "music";
constexpr const char* SOUND_KEY = "sound";
constexpr int SWITCH_ON = 1;
constexpr int SWITCH_OFF = 0;
constexpr const char* PLAYER_OBJECT_NAME = "SoundManager";
}  // namespace

// Tries the cached reference, then a SoundManager the engine already holds, and creates one only
// when both fail. Without an engine the result is null, after an error in the log.
SoundManager* SoundManager::Instance() {
    if (SoundManager* cached = ins.Get()) return cached;
    if (engine::Engine::Exists()) {
        engine::Engine& e = engine::Engine::Get();
        ins = e.FindObjectOfType<SoundManager>();
        if (!ins) ins = e.CreateObject(PLAYER_OBJECT_NAME)->AddComponent<SoundManager>();
    }
    if (!ins) engine::Log::Error("ERRRORRR");
    return ins.Get();
}

// ---------------------------------------------------------------- music

void SoundManager::PlayMusic(const std::string& musicName, bool isReload) {
    if (hushed_) return;
    if (!IsMusicOn()) {
        if (debugLevel) engine::Log::Info("[SoundManager.class] - Is Music Off : " + musicName);
        return;
    }
    try {
        // Silencing comes first, so a failed lookup below still leaves the other tracks stopped.
        if (!isReload && !musicList.empty()) StopAllMusic();
        // Looked up even when the track already has a source, so a name that is absent from
        // `musics` or listed twice throws before anything starts.
        const engine::ClipPtr clip = SingleClip(musics, musicName);
        if (engine::AudioSource* source = FindMusic(musicName)) {
            // On a reload nothing was stopped above, so a track that is still playing runs on
            // without a restart.
            if (!source->IsPlaying()) {
                source->loop = true;
                source->Play();
            }
        } else {
            StartNewMusic(clip);
        }
    } catch (const std::exception& error) {
        LogUtils::e(error);
    }
}

void SoundManager::StartNewMusic(const engine::ClipPtr& clip) {
    // The object must carry the clip's name, because FindMusic compares names of objects, not of
    // clips.
    engine::Object* holder = engine::Engine::Get().CreateObject(clip->name, GetObject());
    auto* source = holder->AddComponent<engine::AudioSource>();
    source->clip = clip;
    source->loop = true;
    source->SetVolume(volumeMusic);
    source->Play();
    musicList.emplace_back(source);
}

void SoundManager::StopAllMusic() {
    // Stopped sources stay in the list, so a later PlayMusic reuses them instead of building new
    // ones.
    for (const auto& source : musicList)
        if (source) source->Stop();
}

// Only flips the switch; music starts with the next PlayMusic.
void SoundManager::MusicOn() { engine::ActivePrefs().SetInt(MUSIC_KEY, SWITCH_ON); }

void SoundManager::MusicOff() {
    StopAllMusic();
    engine::ActivePrefs().SetInt(MUSIC_KEY, SWITCH_OFF);
}

// A missing key counts as on, and a stored value other than 1 counts as off.
bool SoundManager::IsMusicOn() const { return engine::ActivePrefs().GetInt(MUSIC_KEY, SWITCH_ON) == SWITCH_ON; }

void SoundManager::PauseMusic() {
    for (const auto& source : musicList)
        if (source && source->IsPlaying()) source->Pause();
}

void SoundManager::ResumeMusic() {
    // The position tells which tracks to resume: one paused 12.5 seconds in goes on, one at 0 is
    // left alone.
    for (const auto& source : musicList)
        if (source && source->Time() > 0.0f) source->UnPause();
}

void SoundManager::StopMusic(const std::string& music) {
    try {
        if (engine::AudioSource* source = FindMusic(music)) source->Stop();
    } catch (const std::exception& error) {
        LogUtils::e(error);
    }
}

void SoundManager::PlayContinue(const std::string& music) {
    try {
        // A name without a source yet gives null and is ignored; only PlayMusic creates sources.
        engine::AudioSource* source = FindMusic(music);
        if (source && !source->IsPlaying()) source->Play();
    } catch (const std::exception& error) {
        LogUtils::e(error);
    }
}

// ---------------------------------------------------------------- effects

void SoundManager::PlaySound(const std::string& soundName, float time, std::function<void()> callback) {
    // When silent, the callback runs before PlaySound returns, without waiting for `time`.
    if (!IsSoundOn() || hushed_) {
        if (debugLevel) engine::Log::Info("[SoundManager.class] - Is Sound Off : " + soundName);
        // Callers chain their next step on the callback, so it must still come.
        if (callback) callback();
        return;
    }
    try {
        const engine::ClipPtr clip = SingleClip(sounds, soundName);
        // A fresh object for each call lets the same effect overlap itself.
        engine::Object* holder = engine::Engine::Get().CreateObject(clip->name);
        auto* source = holder->AddComponent<engine::AudioSource>();
        source->spatialBlend = 0.0f;
        source->clip = clip;
        source->Play();
        // The effect may already be gone (a scene change) when the call comes.
        Timer::Schedule(this, clip->Length(), [effect = engine::Ref<engine::Object>(holder)] {
            if (effect) engine::Engine::Get().Destroy(effect.Get());
        });
        // Runs on its own timer, apart from the clip's length: with a 2 second clip and a `time`
        // of 0.5, the callback comes while the effect still sounds.
        if (callback) Timer::Schedule(this, time, std::move(callback));
    } catch (const std::exception& error) {
        LogUtils::e(error);
    }
}

void SoundManager::SoundOn() { engine::ActivePrefs().SetInt(SOUND_KEY, SWITCH_ON); }

void SoundManager::SoundOff() { engine::ActivePrefs().SetInt(SOUND_KEY, SWITCH_OFF); }

bool SoundManager::IsSoundOn() const { return engine::ActivePrefs().GetInt(SOUND_KEY, SWITCH_ON) == SWITCH_ON; }

// ---------------------------------------------------------------- lookups

engine::ClipPtr SoundManager::SingleClip(const std::vector<engine::ClipPtr>& clips, const std::string& name) {
    engine::ClipPtr found;
    // Goes through the whole list instead of stopping at the first match, since only that reveals
    // a duplicate.
    for (const auto& clip : clips) {
        if (!clip || clip->name != name) continue;
        if (found) throw std::runtime_error("more than one clip named " + name);
        found = clip;
    }
    if (!found) throw std::runtime_error("no clip named " + name);
    return found;
}

engine::AudioSource* SoundManager::FindMusic(const std::string& name) const {
    engine::AudioSource* found = nullptr;
    for (const auto& source : musicList) {
        engine::AudioSource* s = source.Get();
        // Entries whose source or object is gone are passed over, so a lost track counts as not
        // started and PlayMusic builds it anew. Unlike in SingleClip, finding nothing is a normal
        // answer here.
        if (!s || !s->GetObject() || s->GetObject()->name != name) continue;
        if (found) throw std::runtime_error("more than one music source named " + name);
        found = s;
    }
    return found;
}

}  // namespace KestrelGame
