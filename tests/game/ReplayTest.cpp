// Replays: the format, a whole game recorded in a real session and played again, games at
// several frame rates, and replays that were tampered with.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Button.h"
#include "engine/Engine.h"
#include "game/GameManager.h"
#include "game/Replay.h"
#include "game/ReplayPlayer.h"
#include "game/Rules.h"
#include "platform/headless/HeadlessPlatform.h"
#include "player/DataManager.h"
#include "scenes/Scenes.h"
#include "tests/support/GameWorld.h"
#include "tests/support/ReplayBot.h"
#include "tests/support/World.h"

namespace {

using replay::Refusal;

// Headless, with the time of each frame chosen by the test: the steps of a display at
// some rate, with frames dropped now and then.
class SteppedPlatform final : public engine::Platform {
public:
    using StepFor = std::function<double(uint64_t frame)>;
    // The step function is kept for the platform's whole life and asked for the length of one
    // frame at a time, in seconds, so a test can script a frame rate frame by frame.
    explicit SteppedPlatform(StepFor step) : step_(std::move(step)) {}

    // Time stands still between polls: the value changes in PollEvents alone, so two readings
    // within one frame agree and a run gives the same times on a slow machine as on a fast one.
    [[nodiscard]] double Now() const override { return now_; }
    [[nodiscard]] double WallClockOrigin() const override { return inner_.WallClockOrigin(); }
    // The clock moves on before the inner platform is polled, so events taken here already belong
    // to the new time. The step function sees frame numbers from 0, and a second call within a
    // frame would count as another frame.
    bool PollEvents(engine::Engine& e, engine::Input& in) override {
        now_ += step_(frame_++);
        return inner_.PollEvents(e, in);
    }
    void Present(engine::Engine&) override {}
    // Nothing is waited for, since the time comes from step_. A game of several minutes therefore
    // runs as fast as the machine can compute it.
    void WaitForNextFrame(int) override {}
    [[nodiscard]] engine::ScreenSize Screen() const override { return inner_.Screen(); }
    [[nodiscard]] engine::AudioOutput& Audio() override { return inner_.Audio(); }
    // No transport and no reachable network: a game played here depends on its seed, its steps and
    // its input.
    std::unique_ptr<engine::HttpTransport> MakeTransport() override { return nullptr; }
    bool OpenAddress(const std::string&) override { return true; }
    [[nodiscard]] bool NetworkReachable() const override { return false; }
    [[nodiscard]] bool IsHeadless() const override { return true; }
    bool Screenshot(engine::Engine&, const std::string&) override { return false; }

private:
    platform::HeadlessPlatform inner_;
    StepFor step_;
    double now_ = 0.0;
    uint64_t frame_ = 0;
};

// What is left of a played game once its engine is gone. The members are copies, so tests may read
// them at any time after PlayWholeGame returns.
struct Session {
    std::vector<uint8_t> bytes;
    replay::Outcome outcome;
    std::string bestReplay;  // the player's data after the game
    int pauses = 0;
};

// A whole game in the game scene, played by the bot through keys, a gamepad and taps on
// the on-screen controls, paused now and then with the pause control (and once with
// Escape) and continued from the pause panel. After `wellPlayed` bricks the bot gives up
// and drops every brick where it comes, so that the game ends.
Session PlayWholeGame(uint32_t seed, SteppedPlatform::StepFor step, int wellPlayed = 30) {
    support::LoadArtOnce();
    engine::SetRefusalsFatal(false);
    // The platform takes the step function over by move, and the engine takes the platform, so
    // frame numbers start again from 0 for each game played.
    auto e = std::make_unique<engine::Engine>(std::make_unique<SteppedPlatform>(std::move(step)),
                                              support::GameOptions(seed));
    scenes::RegisterAll(*e);
    e->LoadScene("GameScene");
    // One frame is run before the game manager is asked for, because gm is used below without a
    // null check.
    e->RunFrame();
    GameManager* gm = GameManager::Instance();
    engine::Engine* eng = e.get();
    // Counts the bot's acts of whatever kind, so the input device changes from act to act: act 0
    // taps the screen control, acts 1 and 2 press keys, act 3 taps again.
    int turn = 0;
    // The button is looked up now but pressed when the queued event runs. The Ref covers the time
    // between: if the button is destroyed meanwhile, Get gives null and the tap is dropped. A name
    // that is not on screen is skipped without failing.
    auto tapButton = [eng](const char* name) {
        engine::Button* b = eng->FindButton(name);
        if (!b) return;
        engine::Ref<engine::Button> ref(b);
        eng->QueueEvent([eng, ref] {
            if (engine::Button* p = ref.Get()) {
                eng->PressButton(*p);
                eng->ReleaseButton(*p, true);
            }
        });
    };
    // Press and release go into one queued event, so a key is never left held from one act to the
    // next. The source passed must be the same for both, or the release would belong to another
    // device than the press.
    auto tapKey = [eng](engine::Key k, engine::Input::Source source) {
        eng->QueueEvent([eng, k, source] {
            eng->GetInput().Press(k, source);
            eng->GetInput().Release(k, source);
        });
    };
    // A source number other than the keyboard's. Rotations by key and every third drop carry it,
    // which is where the gamepad events that the scenario test looks for come from.
    constexpr engine::Input::Source PAD = 2;
    support::ReplayBot bot([&](support::ReplayBot::Act a) {
        const int n = turn++ % 3;
        using A = support::ReplayBot::Act;
        using engine::Key;
        // Left and right alternate between arrow and letter keys on the keyboard, while rotations
        // by key come from the pad. Together with the taps, a single game holds events of the
        // Screen, Keys and Gamepad sources.
        switch (a) {
            case A::Left:
                n == 0 ? tapButton("btnLeft") : tapKey(n == 1 ? Key::Left : Key::A, engine::Input::KEYBOARD);
                break;
            case A::Right:
                n == 0 ? tapButton("btnRight") : tapKey(n == 1 ? Key::Right : Key::D, engine::Input::KEYBOARD);
                break;
            case A::Rotate:
                n == 0 ? tapButton("btnRotate") : tapKey(n == 1 ? Key::Up : Key::W, PAD);
                break;
            case A::Drop:
                n == 0 ? tapButton("btnDrop") : tapKey(Key::Space, n == 1 ? engine::Input::KEYBOARD : PAD);
                break;
        }
    });
    Session s;
    int bricks = 0;
    const Brick* last = nullptr;
    // The bound is 72,000 frames, twenty minutes at 60 a second, and stops a game that would never
    // end. Frames run inside the pauses below are not counted. Callers check outcome.over, so
    // running into the bound shows up as a failure there.
    for (int frame = 0; frame < 60 * 60 * 20 && gm->gameState() != GameManager::GAMESTATE::ENDGAME; ++frame) {
        const Brick* cur = gm->currentBrick.Get();
        // A new brick is told by its address differing from the last one seen. The last pointer is
        // compared and never followed, since that brick may be gone by now. Between bricks cur can
        // be null, and then nothing is counted.
        if (cur && cur != last) {
            last = cur;
            ++bricks;
            // Every seventh brick a pause: by the control on screen, the fourteenth by Escape.
            if (bricks % 7 == 0 && gm->IsPlaying()) {
                // Bricks 7 and 21 pause by the button, 14 and 28 by Escape. The same choice is
                // used for continuing, so a pause made with Escape is also ended with it.
                const bool escape = bricks % 14 == 0;
                if (escape)
                    tapKey(engine::Key::Escape, engine::Input::KEYBOARD);
                else
                    tapButton("btnPause");
                // The tap is only queued so far; the first of these frames delivers it, and the
                // rest are spent in the pause, so that the recording holds a stretch of paused
                // frames.
                for (int i = 0; i < 50; ++i) e->RunFrame();
                if (escape)
                    tapKey(engine::Key::Escape, engine::Input::KEYBOARD);
                else
                    tapButton("btnContinue");
                // Continuing may take some frames, so this waits until play has resumed, but at
                // most 50 frames, lest a pause that never ends hang the test.
                for (int i = 0; i < 50 && !gm->IsPlaying(); ++i) e->RunFrame();
                ++s.pauses;
            }
        }
        // With wellPlayed at 30 the bot handles bricks 1 to 30, and from the 31st on each is
        // dropped as soon as it can move. Without this turn a good bot might play on until the
        // frame bound.
        if (bricks <= wellPlayed)
            bot.Step(*gm);
        else if (cur && cur->movable && !cur->flashed && gm->IsPlaying())
            tapKey(engine::Key::Space, engine::Input::KEYBOARD);
        e->RunFrame();
    }
    // How the game stood as it ended; then the game-over panel stores the best as it opens.
    s.outcome = gm->Outcome();
    // Must follow the reading of the outcome and precede that of the preferences: best_replay is
    // written while these frames run.
    for (int i = 0; i < 60; ++i) e->RunFrame();
    // The replay comes from a static function, but the preferences belong to this engine and have
    // to be copied before it is destroyed on return.
    s.bytes = GameManager::LastReplay();
    s.bestReplay = e->GetPrefs().GetString("best_replay");
    return s;
}

// The plain case: 1/60 second is 120 of the replay's 7200 ticks a second, so an undisturbed game
// is one long run of equal steps.
double Steady60(uint64_t) { return 1.0 / 60.0; }

// A game recorded once for the tables below.
const Session& Recorded() {
    // Played on the first call and shared by the tests after it, whichever runs first. As playing
    // builds an engine, a test that needs its own engine calls this before making it.
    static const Session s = PlayWholeGame(11, Steady60);
    return s;
}

// A refused replay fails the test but does not stop it: an empty Replay is returned instead of
// following an empty optional, so the caller's own checks still run.
replay::Replay Decoded(const std::vector<uint8_t>& bytes) {
    replay::ReadResult r = replay::Read(bytes);
    EXPECT_TRUE(r.replay) << r.message;
    return r.replay ? *r.replay : replay::Replay{};
}

// A small replay made by hand with a bit of everything: normal, doubled and stopped steps, two
// events on one frame, and several phases and sources. It is well formed but records no real game,
// so it suits Read, which does not play it.
replay::Replay Small() {
    replay::Replay r;
    r.rulesVersion = rules::VERSION;
    r.seed = 0xC0FFEE;
    r.startTicks = 12761582400000;
    // Each run is a number of frames, the ticks of each frame and the time scale. The frames add
    // up to 100 + 3 + 20 = 123, so the events' frames, up to 90, lie inside the game.
    r.steps = {{100, 120, 1.0f}, {3, 240, 1.0f}, {20, 120, 0.0f}};
    r.events = {{1, replay::Control::LeftDown, replay::Phase::Events, replay::Source::Screen},
                {1, replay::Control::LeftUp, replay::Phase::Update, replay::Source::Keys},
                {40, replay::Control::Pause, replay::Phase::Late, replay::Source::Game},
                {90, replay::Control::Drop, replay::Phase::Update, replay::Source::Gamepad}};
    r.claim = {30, 1, 2, true, 0xDEADBEEF};
    return r;
}

}  // namespace

// The round trip covers both the bytes and their base64 text, the form in which the player's data
// keeps the best game.
TEST(ReplayFormat, WritesAndReadsBackTheSame) {
    const replay::Replay r = Small();
    const std::vector<uint8_t> bytes = replay::Write(r);
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "ORNR");
    EXPECT_EQ(bytes[4], replay::FORMAT_VERSION);
    const replay::ReadResult back = replay::Read(bytes);
    ASSERT_TRUE(back.replay) << back.message;
    EXPECT_EQ(*back.replay, r);
    EXPECT_EQ(back.replay->Frames(), 123u);
    // The ticks are 12000 + 720 + 2400 = 15120, and at 7200 a second that is 2.1 seconds. The last
    // run counts in full although its time scale is 0: the length is real time, not game time.
    EXPECT_DOUBLE_EQ(back.replay->Seconds(), (100 * 120 + 3 * 240 + 20 * 120) / 7200.0);
    const auto b64 = replay::FromBase64(replay::ToBase64(bytes));
    ASSERT_TRUE(b64);
    EXPECT_EQ(*b64, bytes);
    EXPECT_FALSE(replay::FromBase64("ab$d"));
}

// The cuts start at no bytes at all and go through the magic: a beginning too short to be
// recognised counts as cut, not as something other than a replay.
TEST(ReplayFormat, EveryCutOfAShortReplayIsRefusedAsCut) {
    const std::vector<uint8_t> bytes = replay::Write(Small());
    for (size_t n = 0; n < bytes.size(); ++n) {
        const replay::ReadResult r = replay::Read(std::span(bytes).first(n));
        EXPECT_FALSE(r.replay) << n;
        EXPECT_EQ(r.refusal, Refusal::Cut) << n << ": " << r.message;
    }
}

// Which refusal comes back depends on where the bit lies, in the magic, the version or the body,
// so the test asks only that there is one. Verify is used so that a flip which got past reading
// would still have to survive the playing.
TEST(ReplayFormat, EveryFlippedBitIsRefused) {
    const std::vector<uint8_t> bytes = replay::Write(Small());
    for (size_t i = 0; i < bytes.size(); ++i)
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<uint8_t> b = bytes;
            b[i] ^= static_cast<uint8_t>(1u << bit);
            const replay::Verdict v = replay::Verify(b);
            EXPECT_FALSE(v.whole) << i << ":" << bit;
            EXPECT_NE(v.refusal, Refusal::None) << i << ":" << bit;
        }
}

// Write puts down these values as they are, with a checksum made over them, so the refusal has to
// come from Read's own bounds. The first case, for instance, puts a control on frame 500 of a game
// of 123 frames.
TEST(ReplayFormat, BoundsOfTheValuesAreChecked) {
    struct Case {
        const char* name;
        std::function<void(replay::Replay&)> change;
    };
    const Case cases[] = {
        {"a control after the last frame", [](replay::Replay& r) { r.events.back().frame = 500; }},
        {"an empty run of steps", [](replay::Replay& r) { r.steps[1].frames = 0; }},
        {"a negative time scale", [](replay::Replay& r) { r.steps[2].scale = -1.0f; }},
        {"too many frames", [](replay::Replay& r) { r.steps[0].frames = replay::MAX_FRAMES + 1; }},
    };
    for (const Case& c : cases) {
        replay::Replay r = Small();
        c.change(r);
        const replay::ReadResult read = replay::Read(replay::Write(r));
        EXPECT_FALSE(read.replay) << c.name;
        EXPECT_EQ(read.refusal, Refusal::Altered) << c.name << ": " << read.message;
    }
}

// Numbers are stored seven bits to a byte with the high bit meaning that more follow, so 0x80 0x00
// also reads as 0. Allowing both spellings would let one game have several different files.
TEST(ReplayFormat, ANumberWrittenLongIsRefused) {
    // The seed (after magic, version and the rules' version) written as 0x80 0x00 instead of 0x00.
    replay::Replay r = Small();
    r.seed = 0;
    std::vector<uint8_t> bytes = replay::Write(r);
    // Offset 6 is right as long as the rules' version fits in one byte: four bytes of magic, one
    // of format version, one of rules' version, then the seed. The check fails first if that
    // layout changes.
    ASSERT_EQ(bytes[6], 0);
    bytes.insert(bytes.begin() + 6, 0x80);
    // The last four bytes are the checksum, which no longer fits after the insertion. It is taken
    // off and made again over what remains, low byte first; otherwise the checksum would cause the
    // refusal and the long number would go untested.
    bytes.resize(bytes.size() - 4);
    const uint32_t crc = replay::Crc32(bytes);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    const replay::ReadResult read = replay::Read(bytes);
    EXPECT_FALSE(read.replay);
    EXPECT_EQ(read.refusal, Refusal::Altered) << read.message;
}

// 36,000 frames with one doubled step in every 600 are 60 runs of 599 frames and 60 of a single
// frame, 120 runs in all, with 1,200 events beside them.
TEST(ReplayRecorder, ReservesUpFrontAndCodesSteadyStepsAsOneRun) {
    replay::Recorder rec;
    rec.Start(rules::VERSION, 1, 0);
    // The addresses are taken right after Start. A vector that outgrows its room moves its
    // elements, so unchanged addresses at the end show that recording did not allocate again
    // during play.
    const auto* steps = rec.Current().steps.data();
    const auto* events = rec.Current().events.data();
    for (int i = 0; i < 36000; ++i) {
        rec.Step(i % 600 == 599 ? 240 : 120, 1.0f);
        // Added after Step, so the event carries the number of the frame just counted: the first
        // one lands on frame 1, not 0.
        if (i % 30 == 0) rec.Add({rec.Frame(), replay::Control::Rotate, replay::Phase::Update, replay::Source::Keys});
    }
    EXPECT_EQ(rec.Current().steps.data(), steps) << "no growth for a 10-minute game";
    EXPECT_EQ(rec.Current().events.data(), events);
    EXPECT_EQ(rec.Frame(), 36000u);
    EXPECT_EQ(rec.Current().steps.size(), 120u);
    EXPECT_LE(replay::Write(rec.Current()).size(), 16u * 1024);
}

// The scenario: a whole game in a real session, pauses and taps included, played again.
TEST(ReplayScenario, AGameRecordedInASessionVerifiesToItsScore) {
    // These first checks make sure that the game was worth replaying: it ended, it scored and it
    // was paused at least three times. A trivial game would verify too and show little.
    const Session& s = Recorded();
    ASSERT_TRUE(s.outcome.over);
    ASSERT_GT(s.outcome.score, 0) << "the bot clears rows";
    ASSERT_GE(s.pauses, 3);
    const replay::Replay r = Decoded(s.bytes);
    EXPECT_EQ(r.claim, s.outcome);
    // Looks for the source and the control together and leaves the phase and frame aside, so the
    // test does not depend on when the bot acted.
    auto has = [&r](replay::Source src, replay::Control c) {
        for (const auto& e : r.events)
            if (e.source == src && e.control == c) return true;
        return false;
    };
    EXPECT_TRUE(has(replay::Source::Screen, replay::Control::LeftDown)) << "taps on the on-screen controls";
    EXPECT_TRUE(has(replay::Source::Keys, replay::Control::RightDown));
    EXPECT_TRUE(has(replay::Source::Gamepad, replay::Control::Rotate));
    EXPECT_TRUE(has(replay::Source::Screen, replay::Control::Pause));
    EXPECT_TRUE(has(replay::Source::Keys, replay::Control::Pause)) << "Escape";
    EXPECT_TRUE(has(replay::Source::Game, replay::Control::Resume)) << "the pause panel's continue";
    // Verify gets the bytes alone, with nothing from the session that made them; the outcome it
    // reaches by playing is compared with what the game manager reported live.
    const replay::Verdict v = replay::Verify(s.bytes);
    EXPECT_TRUE(v.whole) << v.message;
    EXPECT_EQ(v.outcome, s.outcome);
    EXPECT_EQ(v.frames, r.Frames());
    EXPECT_EQ(v.version, rules::VERSION);
}

// The stored text has to decode to exactly the bytes of the last replay, so that the best game can
// later be verified like any other.
TEST(ReplayScenario, TheBestGameIsKeptWithItsReplay) {
    const Session& s = Recorded();
    ASSERT_FALSE(s.bestReplay.empty());
    const auto bytes = replay::FromBase64(s.bestReplay);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, s.bytes);
}

TEST(ReplayScenario, GamesAtOtherFrameRatesAndWithDroppedFramesVerify) {
    struct Case {
        const char* name;
        SteppedPlatform::StepFor step;
    };
    // Uneven steps are the hard part for a recording. The bursts are six frames of 3/144 second in
    // every 500; the last case goes through 5, 11, 17, 23 and 29 ms, so that no two neighbouring
    // frames are alike and runs cannot join them.
    const Case cases[] = {
        {"30 a second", [](uint64_t) { return 1.0 / 30.0; }},
        {"60 a second, jitter and a frame dropped now and then",
         [](uint64_t f) {
             // Every 97th frame takes two steps' time. The jitter goes from -5 to +5 times 0.05
             // ms: frame 0 is 0.25 ms short, and frame 1, where 7919 % 11 is 10, is 0.25 ms long.
             return (f % 97 == 50 ? 2.0 : 1.0) / 60.0 + (static_cast<double>((f * 7919) % 11) - 5.0) * 0.00005;
         }},
        {"144 a second, frames dropped in bursts",
         [](uint64_t f) { return (f % 500 < 6 ? 3.0 : 1.0) / 144.0; }},
        {"steps that change every frame", [](uint64_t f) { return 0.005 + (f % 5) * 0.006; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Twelve bricks played well are enough here and keep the four games short; the rest are
        // dropped to fill the well.
        const Session s = PlayWholeGame(23, c.step, 12);
        ASSERT_TRUE(s.outcome.over);
        const replay::Verdict v = replay::Verify(s.bytes);
        EXPECT_TRUE(v.whole) << v.message;
        EXPECT_EQ(v.outcome, s.outcome);
    }
}

TEST(ReplayTampering, ChangedReplaysAreRefused) {
    const Session& s = Recorded();
    const replay::Replay original = Decoded(s.bytes);
    // Finds the first event of this control from the middle of the list on, so that a change falls
    // where much of the game still depends on it. It returns the list's size when there is none,
    // which callers must check before using it as an index.
    auto middle = [](const std::vector<replay::Event>& events, replay::Control c) {
        size_t at = events.size() / 2;
        while (at < events.size() && events[at].control != c) ++at;
        return at;
    };
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> make;
        Refusal refusal;
    };
    // Gives a function that changes a copy and writes it anew, so the bytes have a fitting
    // checksum and the refusal must come from the content. The original is held by reference and
    // stays as it was for the other cases.
    auto rewritten = [&](std::function<void(replay::Replay&)> change) {
        return [&original, change] {
            replay::Replay r = original;
            change(r);
            return replay::Write(r);
        };
    };
    const Case cases[] = {
        {"a higher score claimed", rewritten([](replay::Replay& r) { r.claim.score += 10; }), Refusal::Altered},
        {"one frame's step changed",
         rewritten([](replay::Replay& r) {
             // The longest run, one of its frames in the middle a little longer.
             size_t at = 0;
             // On a tie the first of the longest runs is kept. It needs at least three frames, or
             // the split below would leave an empty run, which Read refuses for a reason of its
             // own.
             for (size_t i = 0; i < r.steps.size(); ++i)
                 if (r.steps[i].frames > r.steps[at].frames) at = i;
             replay::StepRun run = r.steps[at];
             // A run of 600 becomes 300, 1 and 299 frames. The total stays the same, so the events
             // after it keep their frame numbers and the one changed step is the whole difference.
             const uint32_t half = run.frames / 2;
             replay::StepRun first = run, changed = run, rest = run;
             first.frames = half;
             changed.frames = 1;
             // 30 ticks are 1/240 second, so a frame of 120 ticks becomes one of 150.
             changed.ticks += 30;
             rest.frames = run.frames - half - 1;
             r.steps.erase(r.steps.begin() + static_cast<long>(at));
             r.steps.insert(r.steps.begin() + static_cast<long>(at), {first, changed, rest});
         }),
         Refusal::Altered},
        {"one drop a frame later",
         rewritten([&middle](replay::Replay& r) {
             // A failed ASSERT here leaves only this lambda: the replay is then written unchanged,
             // verifies as whole, and the case fails in the loop as well.
             const size_t at = middle(r.events, replay::Control::Drop);
             ASSERT_LT(at, r.events.size());
             r.events[at].frame += 1;
         }),
         Refusal::Altered},
        {"one turn left out",
         rewritten([&middle](replay::Replay& r) {
             const size_t at = middle(r.events, replay::Control::Rotate);
             ASSERT_LT(at, r.events.size());
             r.events.erase(r.events.begin() + static_cast<long>(at));
         }),
         Refusal::Altered},
        {"another seed", rewritten([](replay::Replay& r) { r.seed += 1; }), Refusal::Altered},
        {"other rules", rewritten([](replay::Replay& r) { r.rulesVersion += 1; }), Refusal::OtherVersion},
        {"another format version",
         [&s] {
             std::vector<uint8_t> b = s.bytes;
             // The checksum is not made again, yet the expected answer is the other version. The
             // version must therefore be judged first, so that a file from another format is not
             // reported as altered.
             b[4] = replay::FORMAT_VERSION + 1;
             return b;
         },
         Refusal::OtherVersion},
        {"cut in its middle", [&s] { return std::vector<uint8_t>(s.bytes.begin(), s.bytes.begin() + s.bytes.size() / 2); },
         Refusal::Cut},
        {"a byte changed",
         [&s] {
             std::vector<uint8_t> b = s.bytes;
             b[b.size() / 2] ^= 0x10;
             return b;
         },
         Refusal::Altered},
        {"bytes after its end",
         [&s] {
             std::vector<uint8_t> b = s.bytes;
             // The replay must end where its bytes end: even a single zero after it counts as
             // altered.
             b.push_back(0);
             return b;
         },
         Refusal::Altered},
        {"larger than a replay may be",
         [&s] {
             std::vector<uint8_t> b = s.bytes;
             // Grows the real replay with zeros to one byte over the limit. Its beginning still
             // looks right, so the size alone has to decide.
             b.resize(replay::MAX_BYTES + 1);
             return b;
         },
         Refusal::TooLarge},
        {"not a replay", [] { return std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}; },
         Refusal::NotReplay},
    };
    // The untouched bytes must verify first; if they did not, the refusals below would prove
    // nothing about the changes.
    ASSERT_TRUE(replay::Verify(s.bytes).whole);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const replay::Verdict v = replay::Verify(c.make());
        EXPECT_FALSE(v.whole);
        EXPECT_EQ(v.refusal, c.refusal) << v.message;
        EXPECT_FALSE(v.message.empty());
    }
}

TEST(ReplaySize, AGameOfTenMinutesFitsInSixteenKilobytes) {
    // The recorded game's density of controls and step changes, over ten minutes.
    const replay::Replay r = Decoded(Recorded().bytes);
    const double minutes = r.Seconds() / 60.0;
    // A very short game would make the rate meaningless, as the fixed parts of the file would
    // weigh too much in it.
    ASSERT_GT(minutes, 0.5);
    // For instance, 3,000 bytes in 2.5 minutes make 1,200 a minute and 12,000 in ten minutes,
    // below the 16,384 allowed.
    const double perMinute = static_cast<double>(Recorded().bytes.size()) / minutes;
    EXPECT_LE(perMinute * 10.0, 16.0 * 1024) << Recorded().bytes.size() << " bytes in " << minutes << " minutes";
}

// Watching: the replay played into the whole game scene, two frames a picture, to the same end;
// the player's taps meanwhile change nothing, and the watched game is not stored as the best.
TEST(ReplayWatch, AReplayPlaysIntoTheGameSceneAtTwiceItsSpeed) {
    // Fetched before the engine below is built, since the first call may have to play the game in
    // an engine of its own.
    const Session& s = Recorded();
    const replay::Replay r = Decoded(s.bytes);
    support::LoadArtOnce();
    auto watch = std::make_unique<replay::WatchPlatform>(std::make_unique<platform::HeadlessPlatform>(), r, 2);
    // The engine owns the platform after the move; this plain pointer stays good for as long as e
    // lives.
    replay::WatchPlatform* w = watch.get();
    // Seed 99 differs from the recorded game's 11, so ending with the claimed outcome shows that
    // the replay's seed is used and not the engine's.
    engine::Engine e(std::move(watch), support::GameOptions(99));
    scenes::RegisterAll(e);
    e.LoadScene("GameScene");
    // One pass is a picture of two frames, so this bound is about twice what is needed and ends
    // the loop if the game never does. Game() may still be null in the first passes.
    for (uint64_t k = 0; k <= r.Frames() && !(w->Game() && w->Game()->Over()); ++k) {
        if (k % 50 == 25)
            if (engine::Button* b = e.FindButton("btnLeft")) {
                engine::Ref<engine::Button> ref(b);
                e.QueueEvent([&e, ref] {
                    if (engine::Button* p = ref.Get()) {
                        e.PressButton(*p);
                        e.ReleaseButton(*p, true);
                    }
                });
            }
        e.RunFrame();
    }
    ASSERT_NE(w->Game(), nullptr);
    EXPECT_EQ(w->Game()->Outcome(), r.claim);
    // Half the frames, rounded up: 1,001 frames take 501 pictures, the last one holding a single
    // frame.
    EXPECT_EQ(w->Pictures(), (r.Frames() + 1) / 2);
    // Gives the end of the game the same 60 frames in which a played game stores its best, so a
    // best of 0 afterwards means that the storing was left out and not merely late.
    for (int i = 0; i < 60; ++i) e.RunFrame();
    EXPECT_EQ(KestrelGame::DataManager::GetBest(), 0);
    EXPECT_EQ(w->Game()->gameState(), GameManager::GAMESTATE::ENDGAME);
}
