/*
 * Runs the sound player in a headless engine frame by frame and checks what plays, for how long,
 * and when callbacks come. SoundPlayerScene builds the engine and the player; its tests call
 * SoundManager, advance frames, then look at MusicList, the engine's dump or the clips it reports
 * as played. Music tracks are children of the player and stay listed when stopped, while effects
 * are root objects that vanish after their clip. The on/off switches live in the engine's store
 * under "music" and "sound". Instance depends on a running engine, so the engine is made first.
 * The remaining tests cover a missing player, the stored switches and the clip tables.
 */
#include "player/SoundManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/GameWorld.h"
#include "engine/Dump.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Resources.h"
#include "platform/headless/HeadlessPlatform.h"
#include "framework/LogUtils.h"
#include "player/SoundPlayer.h"
#include "player/AudioClipManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "platform/store/SqlitePrefs.h"
#include "tests/support/World.h"

namespace {

using KestrelGame::AudioClipManager;
using KestrelGame::LogUtils;
using KestrelGame::SoundManager;
using support::LogCapture;
using support::TempDir;

// Engine seconds added by one frame. A track's position and the callback times can only be as
// exact as this, so the tolerances below are written in terms of it.
constexpr float STEP = static_cast<float>(platform::HeadlessPlatform::STEP);

// The sizes of these lists are compared with the player's own, so a clip added to or removed from
// the game has to be changed here too.
const std::vector<std::string> EFFECT_NAMES{"s_move", "s_fast_down", "s_change", "brick_stop", "Nice",
                                            "s_clean", "Good", "Super", "Great", "Fantastic",
                                            "game_over", "click", "claim_reward"};
const std::vector<std::string> MUSIC_NAMES{"background", "m_game_bg"};

using support::LoadArtOnce;

// The argument replaces whatever store the game options hold, even when it is null. Tests pass an
// SQLite store when values must outlive the engine.
std::unique_ptr<engine::Engine> MakeEngine(std::unique_ptr<engine::Prefs> prefs = nullptr) {
    engine::EngineOptions options = support::GameOptions();
    options.prefs = std::move(prefs);
    return std::make_unique<engine::Engine>(std::make_unique<platform::HeadlessPlatform>(), std::move(options));
}

// Turns the switchable error log on or off for one scope.
class ErrorLogSwitch {
public:
    explicit ErrorLogSwitch(bool on) : old(LogUtils::ENABLE) { LogUtils::ENABLE = on; }
    // Puts back the former value also when a failed ASSERT leaves the test early, so the flag does
    // not leak into later tests.
    ~ErrorLogSwitch() { LogUtils::ENABLE = old; }
    ErrorLogSwitch(const ErrorLogSwitch&) = delete;
    ErrorLogSwitch& operator=(const ErrorLogSwitch&) = delete;

private:
    bool old;
};

// A headless engine with a scene that holds only the sound player.
class SoundPlayerScene : public ::testing::Test {
protected:
    // The art is loaded before the first fixture object exists, because the member initialisers
    // below already build the player. The parameterised fixtures derived from this class inherit
    // the step.
    static void SetUpTestSuite() { LoadArtOnce(); }

    void Frames(int count) {
        for (int i = 0; i < count; ++i) engine->RunFrame();
    }
    // Finds a track by the name of its object. Entries whose object is gone are skipped, and null
    // means that no such track was made.
    [[nodiscard]] engine::AudioSource* Music(std::string_view name) const {
        for (const auto& source : sound.MusicList())
            if (source && source->GetObject()->name == name) return source.Get();
        return nullptr;
    }
    // Asks the engine what plays, as a check independent of MusicList, which also holds stopped
    // tracks. The names are sorted so that comparisons do not depend on the order in which tracks
    // started.
    [[nodiscard]] std::vector<std::string> Playing() const {
        const nlohmann::json dump = engine->Dump();
        std::vector<std::string> names;
        for (const auto& n : dump["music"]) names.push_back(n.get<std::string>());
        std::sort(names.begin(), names.end());
        return names;
    }

    // These three are initialised in this order and each needs the one before: the player is put
    // into the engine, and Instance is dereferenced at once, so it must find that player.
    std::unique_ptr<engine::Engine> engine = MakeEngine();
    engine::Object* player = scenes::AddSoundPlayer(*engine);
    SoundManager& sound = *SoundManager::Instance();
};

TEST_F(SoundPlayerScene, PlayerHoldsEveryClipOfTheGameAndItsTables) {
    ASSERT_EQ(player->GetComponent<SoundManager>(), &sound);
    ASSERT_EQ(sound.sounds.size(), EFFECT_NAMES.size());
    ASSERT_EQ(sound.musics.size(), MUSIC_NAMES.size());
    AudioClipManager* tables = AudioClipManager::Instance();
    ASSERT_EQ(tables, player->GetComponent<AudioClipManager>());
    EXPECT_EQ(tables->AudioClipDict.size(), EFFECT_NAMES.size());
    EXPECT_EQ(tables->AudioMusicDict.size(), MUSIC_NAMES.size());
    // Clips are compared by pointer: the player's lists and the tables must share the very clips
    // that Resources returns. Indexing a table can add an entry for a missing name, which is why
    // the sizes were compared first.
    for (const std::string& name : EFFECT_NAMES) {
        const engine::ClipPtr clip = engine::Resources::GetClip(name);
        ASSERT_NE(clip, nullptr) << name;
        EXPECT_NE(std::find(sound.sounds.begin(), sound.sounds.end(), clip), sound.sounds.end()) << name;
        EXPECT_EQ(tables->AudioClipDict[name], clip) << name;
    }
    for (const std::string& name : MUSIC_NAMES) {
        const engine::ClipPtr clip = engine::Resources::GetClip(name);
        ASSERT_NE(clip, nullptr) << name;
        EXPECT_NE(std::find(sound.musics.begin(), sound.musics.end(), clip), sound.musics.end()) << name;
        EXPECT_EQ(tables->AudioMusicDict[name], clip) << name;
    }
}

// ---- music ----

struct SameTrackCase {
    const char* label;
    bool isReload;
    bool keepsPosition;
};
// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const SameTrackCase& c, std::ostream* out) { *out << c.label; }

// SoundPlayerScene already derives from ::testing::Test, so the parameter comes from
// WithParamInterface. TestWithParam would bring in a second Test base.
class SoundMusicSameTrack : public SoundPlayerScene, public ::testing::WithParamInterface<SameTrackCase> {};

TEST_P(SoundMusicSameTrack, RestartGoesBackToTheStartWhileReloadKeepsRunning) {
    // Set before the first PlayMusic, since the new track is expected to start at this volume.
    sound.volumeMusic = 0.4f;
    sound.PlayMusic("m_game_bg");
    ASSERT_EQ(sound.MusicList().size(), 1u);
    engine::AudioSource* track = Music("m_game_bg");
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->GetObject()->Parent(), player);
    EXPECT_TRUE(track->loop);
    EXPECT_FLOAT_EQ(track->Volume(), 0.4f);
    Frames(30);
    // The position has to be well away from 0 here, or a restart and a reload would look the same
    // below.
    const float before = track->Time();
    ASSERT_GT(before, 0.4f);

    // Both modes reuse the same AudioSource and keep it playing. Only the position differs: a
    // restart returns it to 0, a reload does not touch it.
    sound.PlayMusic("m_game_bg", GetParam().isReload);

    ASSERT_EQ(sound.MusicList().size(), 1u);
    EXPECT_EQ(Music("m_game_bg"), track);
    EXPECT_TRUE(track->IsPlaying());
    EXPECT_TRUE(track->loop);
    // No frame has run since the call, so the position is compared exactly; the next frame then
    // adds one STEP in either mode.
    EXPECT_FLOAT_EQ(track->Time(), GetParam().keepsPosition ? before : 0.0f);
    Frames(1);
    EXPECT_NEAR(track->Time(), (GetParam().keepsPosition ? before : 0.0f) + STEP, 1e-4);
}

// The label becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Modes, SoundMusicSameTrack,
                         ::testing::Values(SameTrackCase{"Restart", false, false}, SameTrackCase{"Reload", true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

struct OtherTrackCase {
    const char* label;
    bool isReload;
    bool firstKeepsPlaying;
};
void PrintTo(const OtherTrackCase& c, std::ostream* out) { *out << c.label; }

class SoundMusicOtherTrack : public SoundPlayerScene, public ::testing::WithParamInterface<OtherTrackCase> {};

TEST_P(SoundMusicOtherTrack, ReloadAddsATrackBesideThePlayingOneAndRestartSilencesIt) {
    sound.PlayMusic("m_game_bg");
    Frames(30);
    engine::AudioSource* first = Music("m_game_bg");
    ASSERT_NE(first, nullptr);
    const float before = first->Time();

    // Without reload the first track is stopped and its position goes back to 0, but it stays in
    // the list. That is why the list holds two tracks in both modes.
    sound.PlayMusic("background", GetParam().isReload);

    ASSERT_EQ(sound.MusicList().size(), 2u);
    engine::AudioSource* second = Music("background");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetObject()->Parent(), player);
    EXPECT_TRUE(second->IsPlaying());
    EXPECT_EQ(first->IsPlaying(), GetParam().firstKeepsPlaying);
    EXPECT_FLOAT_EQ(first->Time(), GetParam().firstKeepsPlaying ? before : 0.0f);
    const std::vector<std::string> both{"background", "m_game_bg"};
    const std::vector<std::string> secondOnly{"background"};
    EXPECT_EQ(Playing(), GetParam().firstKeepsPlaying ? both : secondOnly);
}

INSTANTIATE_TEST_SUITE_P(Modes, SoundMusicOtherTrack,
                         ::testing::Values(OtherTrackCase{"Reload", true, true},
                                           OtherTrackCase{"Restart", false, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SoundPlayerScene, MusicOffLeavesAPlayingTrackAloneAndLogsOnlyInDebug) {
    sound.PlayMusic("background");
    Frames(20);
    engine::AudioSource* track = Music("background");
    ASSERT_NE(track, nullptr);
    const float before = track->Time();
    // Off in the store while the track still plays, as after a switch in another scene.
    engine::ActivePrefs().SetInt("music", 0);
    {
        LogCapture log;
        // With the error log off, a failing call would be silent too. Switched on, the empty
        // capture shows that the three calls end at the switch without reaching a failure.
        ErrorLogSwitch errors(true);
        sound.PlayMusic("m_game_bg");
        sound.PlayMusic("background");
        sound.PlayMusic("m_game_bg", true);
        EXPECT_TRUE(log.Lines().empty());
    }
    EXPECT_EQ(sound.MusicList().size(), 1u);
    EXPECT_TRUE(track->IsPlaying());
    EXPECT_FLOAT_EQ(track->Time(), before);

    // This adds the informational line only; the track already playing is still left alone.
    sound.debugLevel = true;
    LogCapture log;
    sound.PlayMusic("m_game_bg");
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].level, engine::LogLevel::Info);
    EXPECT_EQ(log.Lines()[0].text, "[SoundManager.class] - Is Music Off : m_game_bg");
    EXPECT_TRUE(track->IsPlaying());
}

TEST_F(SoundPlayerScene, MusicOnStartsNothingAndMusicOffStopsEveryTrack) {
    engine::Prefs& prefs = engine::ActivePrefs();
    const int saves = prefs.SaveCount();
    // With no track made yet, both switches must work on an empty list, and switching on must not
    // start one.
    sound.MusicOff();
    sound.MusicOn();
    Frames(5);
    EXPECT_TRUE(sound.IsMusicOn());
    EXPECT_TRUE(sound.MusicList().empty());
    EXPECT_TRUE(Playing().empty());

    sound.PlayMusic("m_game_bg");
    sound.PlayMusic("background", true);
    ASSERT_EQ(Playing().size(), 2u);
    sound.MusicOff();
    EXPECT_FALSE(sound.IsMusicOn());
    // The default of -1 is a value neither switch writes, so a missing key cannot pass for off or
    // on.
    EXPECT_EQ(prefs.GetInt("music", -1), 0);
    EXPECT_TRUE(Playing().empty());
    EXPECT_EQ(sound.MusicList().size(), 2u);  // stopped, not removed

    // Switching on changes the stored value and nothing else: the two stopped tracks stay silent
    // until something plays them.
    sound.MusicOn();
    Frames(5);
    EXPECT_EQ(prefs.GetInt("music", -1), 1);
    EXPECT_TRUE(Playing().empty());

    sound.SoundOff();
    EXPECT_EQ(prefs.GetInt("sound", -1), 0);
    sound.SoundOn();
    EXPECT_EQ(prefs.GetInt("sound", -1), 1);
    // The switches leave flushing to the engine's save at quit.
    EXPECT_EQ(prefs.SaveCount(), saves);
}

TEST_F(SoundPlayerScene, PauseResumeStopAndContinue) {
    sound.PlayMusic("background");
    engine::AudioSource* track = Music("background");
    ASSERT_NE(track, nullptr);
    // Resuming skips a track still at its very start.
    sound.PauseMusic();
    sound.ResumeMusic();
    EXPECT_TRUE(track->IsPaused());
    // Gets the track out of its pause at position 0. The frames after it move the position
    // forward, so that the next ResumeMusic no longer skips the track.
    sound.PlayMusic("background");
    Frames(30);

    sound.PauseMusic();
    const float paused = track->Time();
    Frames(10);
    EXPECT_TRUE(track->IsPaused());
    EXPECT_FLOAT_EQ(track->Time(), paused);
    sound.ResumeMusic();
    Frames(1);
    EXPECT_FALSE(track->IsPaused());
    EXPECT_NEAR(track->Time(), paused + STEP, 1e-4);

    sound.StopMusic("background");
    EXPECT_FALSE(track->IsPlaying());
    sound.ResumeMusic();  // a stopped track is at 0, so it stays silent
    EXPECT_FALSE(track->IsPlaying());
    // Starts a stopped track, yet leaves one that is already running at its position, as the
    // second call shows.
    sound.PlayContinue("background");
    EXPECT_TRUE(track->IsPlaying());
    Frames(10);
    const float running = track->Time();
    sound.PlayContinue("background");
    EXPECT_FLOAT_EQ(track->Time(), running);

    // "m_game_bg" was never started in this test. Stopping or continuing it is a silent no-op: no
    // error is logged and no track is made.
    LogCapture log;
    ErrorLogSwitch errors(true);
    sound.StopMusic("m_game_bg");
    sound.PlayContinue("m_game_bg");
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(sound.MusicList().size(), 1u);
}

// ---- effects ----

TEST_F(SoundPlayerScene, SoundOffRunsTheCallbackAtOnceAndMakesNoObject) {
    sound.SoundOff();
    const size_t roots = engine->Roots().size();
    int calls = 0;
    {
        LogCapture log;
        // The callback runs inside the call although 2 seconds were asked for, so code waiting for
        // an effect goes on even when sound is off.
        sound.PlaySound("click", 2.0f, [&calls] { ++calls; });
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(log.Lines().empty());
    }
    EXPECT_EQ(engine->Roots().size(), roots);
    EXPECT_EQ(engine->FindActive("click"), nullptr);
    // Goes past the requested 2 seconds to catch a second, delayed call. Elsewhere 30 frames are
    // required to exceed 0.4 s, so 150 exceed 2 s.
    Frames(150);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(engine->TakePlayedClips().empty());

    sound.debugLevel = true;
    LogCapture log;
    sound.PlaySound("Nice");
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].level, engine::LogLevel::Info);
    EXPECT_EQ(log.Lines()[0].text, "[SoundManager.class] - Is Sound Off : Nice");
}

// `arrange` may be empty and runs once before both rounds. `act` receives the counting callback;
// the music case ignores it, since its call takes none.
struct FailureCase {
    const char* label;
    std::function<void(SoundManager&)> arrange;
    std::function<void(SoundManager&, std::function<void()>)> act;
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.label; }

class SoundFailure : public SoundPlayerScene, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SoundFailure, IsCaughtLoggedOnceAndSkipsTheCallback) {
    if (GetParam().arrange) GetParam().arrange(sound);
    const size_t roots = engine->Roots().size();
    int calls = 0;
    // The failure is swallowed in both rounds; the switch decides only whether a line is logged.
    // The 30 frames in each round outlast the 0.1 s delay, so a callback still scheduled would be
    // counted.
    for (const bool logOn : {false, true}) {
        SCOPED_TRACE(logOn ? "error log on" : "error log off");
        ErrorLogSwitch errors(logOn);
        LogCapture log;
        GetParam().act(sound, [&calls] { ++calls; });
        Frames(30);
        ASSERT_EQ(log.Lines().size(), logOn ? 1u : 0u);
        if (logOn) {
            EXPECT_EQ(log.Lines()[0].level, engine::LogLevel::Error);
        }
    }
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(engine->Roots().size(), roots);
    EXPECT_TRUE(engine->TakePlayedClips().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundFailure,
    ::testing::Values(
        FailureCase{"MissingEffect", nullptr,
                    [](SoundManager& s, std::function<void()> cb) { s.PlaySound("no_such_clip", 0.1f, cb); }},
        FailureCase{"DuplicateEffect",
                    [](SoundManager& s) {
                        // The copy has the same name but is a different object, so the name
                        // "click" now matches two clips. The call fails instead of picking one of
                        // them.
                        auto twin = std::make_shared<engine::AudioClip>(*engine::Resources::GetClip("click"));
                        s.sounds.push_back(twin);
                    },
                    [](SoundManager& s, std::function<void()> cb) { s.PlaySound("click", 0.1f, cb); }},
        FailureCase{"MissingMusic", nullptr,
                    [](SoundManager& s, std::function<void()>) { s.PlayMusic("no_such_track", true); }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SoundPlayerScene, TwoEffectsInOneFrameBothPlayInFull) {
    Frames(3);  // not at time 0, so the effects' timers start mid-run
    sound.PlaySound("Good");
    sound.PlaySound("Nice");
    // The Refs turn false once their target is destroyed, so the loop below can ask about an
    // effect that is already gone. Plain pointers would dangle.
    struct Effect {
        std::string name;
        engine::Ref<engine::Object> object;
        engine::Ref<engine::AudioSource> source;
        float length = 0.0f;
    };
    std::vector<Effect> effects;
    for (const std::string name : {"Good", "Nice"}) {
        engine::Object* o = engine->FindActive(name);
        ASSERT_NE(o, nullptr) << name;
        // An effect is a root object, unlike a music track, which hangs under the player.
        EXPECT_EQ(o->Parent(), nullptr) << name;
        auto* source = o->GetComponent<engine::AudioSource>();
        ASSERT_NE(source, nullptr) << name;
        EXPECT_FLOAT_EQ(source->spatialBlend, 0.0f);
        EXPECT_FALSE(source->loop);
        EXPECT_TRUE(source->IsPlaying());
        effects.push_back({name, o, source, source->clip->Length()});
    }
    // With equal lengths, the end of one effect could not be told from the end of the other.
    ASSERT_NE(effects[0].length, effects[1].length);
    const double start = engine->Time();
    const float longest = std::max(effects[0].length, effects[1].length);
    // Running three steps past the longer clip makes sure that the check for a vanished object is
    // reached for both.
    while (engine->Time() - start < longest + 3 * STEP) {
        Frames(1);
        const double elapsed = engine->Time() - start;
        for (const Effect& fx : effects) {
            SCOPED_TRACE(fx.name + " at " + std::to_string(elapsed));
            // An effect must play until half a step before its length and must be gone from one
            // full step after it. In between, either state is accepted, because the end can fall
            // on either of two frames.
            if (elapsed + STEP / 2 < fx.length) {
                ASSERT_TRUE(fx.source);
                EXPECT_TRUE(fx.source->IsPlaying());
            } else if (elapsed >= fx.length + STEP) {
                EXPECT_FALSE(fx.object);
            }
        }
    }
    int started = 0;
    // Each match adds 1. A total of 2 means that both clips were started and neither was started
    // twice.
    for (const auto& played : engine->TakePlayedClips()) started += played.name == "Good" || played.name == "Nice";
    EXPECT_EQ(started, 2);
}

struct CallbackCase {
    const char* clip;
    float time;
};
void PrintTo(const CallbackCase& c, std::ostream* out) { *out << c.clip << " after " << c.time; }

class SoundCallback : public SoundPlayerScene, public ::testing::WithParamInterface<CallbackCase> {};

TEST_P(SoundCallback, ComesAfterItsTimeWhetherOrNotTheClipStillPlays) {
    const CallbackCase c = GetParam();
    const float length = engine::Resources::GetClip(c.clip)->Length();
    // The two conditions cannot both hold, so unequal means exactly one does. A time between the
    // length and two steps after it makes both false and is rejected, because the clip's state at
    // the call would be uncertain.
    ASSERT_NE(c.time < length, c.time > length + 2 * STEP) << "a case must be clearly on one side";
    // Declared before the call because the callback captures it by reference, but filled
    // afterwards, since the effect's object exists only then. When the clip is over, the Ref is
    // false and the callback records that nothing plays.
    engine::Ref<engine::AudioSource> effect;
    int calls = 0;
    double calledAt = -1.0;
    bool effectPlayingAtCall = false;
    const double start = engine->Time();
    sound.PlaySound(c.clip, c.time, [&] {
        ++calls;
        calledAt = engine->Time() - start;
        effectPlayingAtCall = effect && effect->IsPlaying();
    });
    ASSERT_NE(engine->FindActive(c.clip), nullptr);
    effect = engine->FindActive(c.clip)->GetComponent<engine::AudioSource>();
    EXPECT_EQ(calls, 0);
    while (engine->Time() - start < c.time + 60 * STEP) Frames(1);
    // The loop ran 60 frames past the requested time, so a repeated call would show here.
    ASSERT_EQ(calls, 1);
    // The call belongs to the first frame at or after the requested time. For 0.5 s it must come
    // no earlier than 0.5 and before 0.5 + STEP, with 1e-4 allowed for rounding.
    EXPECT_GE(calledAt, c.time - 1e-4);
    EXPECT_LT(calledAt, c.time + STEP + 1e-4);
    EXPECT_EQ(effectPlayingAtCall, c.time < length);
}

INSTANTIATE_TEST_SUITE_P(Cases, SoundCallback,
                         ::testing::Values(CallbackCase{"click", 0.5f}, CallbackCase{"Fantastic", 0.2f}),
                         [](const auto& info) { return std::string(info.param.clip); });

TEST_F(SoundPlayerScene, SceneChangeEndsPendingCallsAndInstanceFollowsTheScene) {
    engine->RegisterScene("Next", [](engine::Engine& e) { scenes::AddSoundPlayer(e); });
    engine::Ref<SoundManager> old(&sound);
    int calls = 0;
    sound.PlaySound("Fantastic", 0.5f, [&calls] { ++calls; });
    sound.PlayMusic("background");
    engine->LoadScene("Next");
    // Carries out the requested change at once, without running a frame. From here on `sound` and
    // `player` refer to destroyed objects, so the test goes on with `next`.
    engine->SwitchScene();
    EXPECT_FALSE(old);
    SoundManager* next = SoundManager::Instance();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->GetObject()->name, "SoundManager");
    EXPECT_EQ(next->sounds.size(), EFFECT_NAMES.size());
    EXPECT_TRUE(next->MusicList().empty());
    // 60 frames are more than 0.8 s, past the 0.5 s asked for, so a timer that survived the scene
    // would have fired.
    Frames(60);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(engine->FindActive("Fantastic"), nullptr);
    EXPECT_TRUE(Playing().empty());
}

// ---- the instance without a scene player ----

TEST(SoundInstance, MadeWhenTheSceneHasNoneAndAnErrorOnlyWithoutAnEngine) {
    {
        // This capture ends before the engine is made, so the second one sees only what Instance
        // does when an engine is there.
        LogCapture log;
        EXPECT_EQ(SoundManager::Instance(), nullptr);
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].level, engine::LogLevel::Error);
        EXPECT_EQ(log.Lines()[0].text, "ERRRORRR");
    }
    auto e = MakeEngine();
    LogCapture log;
    // Instance makes its own root object, with empty clip lists. The second call returns the same
    // one, which leaves a single SoundManager in the engine.
    SoundManager* made = SoundManager::Instance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetObject()->Parent(), nullptr);
    EXPECT_TRUE(made->sounds.empty());
    EXPECT_TRUE(made->musics.empty());
    EXPECT_EQ(SoundManager::Instance(), made);
    EXPECT_EQ(e->FindObjectsOfType<SoundManager>().size(), 1u);
    EXPECT_TRUE(log.Lines().empty());
}

// ---- the switches in the store ----

TEST(SoundSwitchStore, SwitchesSurviveARestartOfTheProgram) {
    TempDir dir;
    const std::string path = dir.File("prefs.db");
    // Off comes first because an absent value counts as on: a lost write would otherwise go
    // unnoticed. The second round then has to overwrite the 0 left in the same file.
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "switched on" : "switched off");
        {
            auto e = MakeEngine(platform::MakeSqlitePrefs(path));
            SoundManager* s = SoundManager::Instance();
            ASSERT_NE(s, nullptr);
            if (on) {
                s->MusicOn();
                s->SoundOn();
            } else {
                s->MusicOff();
                s->SoundOff();
            }
            // The switches alone have saved nothing so far, so the values read back below reached
            // the file through Shutdown.
            EXPECT_EQ(e->GetPrefs().SaveCount(), 0);
            e->Shutdown();
        }
        auto e = MakeEngine(platform::MakeSqlitePrefs(path));
        SoundManager* s = SoundManager::Instance();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->IsMusicOn(), on);
        EXPECT_EQ(s->IsSoundOn(), on);
    }
}

// An empty `stored` means that the key is never written, which differs from a stored 0.
struct StoredCase {
    const char* label;
    std::optional<int> stored;
    bool on;
};
void PrintTo(const StoredCase& c, std::ostream* out) { *out << c.label; }

class SoundSwitchValue : public ::testing::TestWithParam<StoredCase> {};

// The value is compared with 1, not tested for being nonzero: 2 and -1 are off. A missing key
// counts as on, so a first start has music and sound.
TEST_P(SoundSwitchValue, OnOnlyWhenTheStoredValueIsExactlyOne) {
    auto e = MakeEngine();
    if (GetParam().stored) {
        e->GetPrefs().SetInt("music", *GetParam().stored);
        e->GetPrefs().SetInt("sound", *GetParam().stored);
    }
    SoundManager* s = SoundManager::Instance();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->IsMusicOn(), GetParam().on);
    EXPECT_EQ(s->IsSoundOn(), GetParam().on);
}

INSTANTIATE_TEST_SUITE_P(Values, SoundSwitchValue,
                         ::testing::Values(StoredCase{"Absent", std::nullopt, true}, StoredCase{"One", 1, true},
                                           StoredCase{"Zero", 0, false}, StoredCase{"Two", 2, false},
                                           StoredCase{"MinusOne", -1, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- the clip tables ----

struct TableCase {
    const char* label;
    bool clipsPrefilled;
    bool musicsPrefilled;
    size_t clipEntries;
    size_t musicEntries;
};
void PrintTo(const TableCase& c, std::ostream* out) { *out << c.label; }

class SoundClipTables : public ::testing::TestWithParam<TableCase> {
protected:
    static void SetUpTestSuite() { LoadArtOnce(); }
};

TEST_P(SoundClipTables, BuiltOnAwakeUnlessTheEffectTableHasEntries) {
    const TableCase c = GetParam();
    auto e = MakeEngine();
    engine::Object* o = e->CreateObject("tables");
    // The object is inactive while the component is added, which holds back Awake until the lists
    // and prefilled entries are in place. SetActive(true) below then runs it.
    o->SetActive(false);
    auto* tables = o->AddComponent<AudioClipManager>();
    const engine::ClipPtr click = engine::Resources::GetClip("click");
    const engine::ClipPtr nice = engine::Resources::GetClip("Nice");
    const engine::ClipPtr background = engine::Resources::GetClip("background");
    tables->audioClips = {click, nice};
    tables->audioMusics = {background};
    if (c.clipsPrefilled) tables->AudioClipDict["kept"] = click;
    if (c.musicsPrefilled) tables->AudioMusicDict["kept"] = background;
    o->SetActive(true);

    EXPECT_EQ(tables->AudioClipDict.size(), c.clipEntries);
    EXPECT_EQ(tables->AudioMusicDict.size(), c.musicEntries);
    if (!c.clipsPrefilled) {
        EXPECT_EQ(tables->AudioClipDict["click"], click);
        EXPECT_EQ(tables->AudioClipDict["Nice"], nice);
    }
    // The background entry is looked up only when both tables began empty; in the other cases only
    // the size of the music table is checked.
    if (!c.clipsPrefilled && !c.musicsPrefilled) {
        EXPECT_EQ(tables->AudioMusicDict["background"], background);
    }
}

// The effect table alone decides whether anything is built. Prefilled, it keeps its single entry
// and the music table stays at 0. With only the music table prefilled, the effects are still built
// (2), and the music table ends with one entry, not two.
INSTANTIATE_TEST_SUITE_P(Cases, SoundClipTables,
                         ::testing::Values(TableCase{"BothEmpty", false, false, 2, 1},
                                           TableCase{"EffectsFilled", true, false, 1, 0},
                                           TableCase{"MusicFilled", false, true, 2, 1}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
