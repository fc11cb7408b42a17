// Watching a game: a recorded game played back on the watch screen to the score it verifies
// to, at every speed; pausing and closing; refused replays; and nothing of the player's data
// touched by watching.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Button.h"
#include "engine/Engine.h"
#include "engine/Prefs.h"
#include "framework/CUtils.h"
#include "game/GameManager.h"
#include "game/Replay.h"
#include "game/ReplayPlayer.h"
#include "game/Watch.h"
#include "player/DataManager.h"
#include "player/SoundManager.h"
#include "sdk/NativeDialog.h"
#include "screens/mode/PanelMode.h"
#include "services/data/KestrelExecute.h"
#include "tests/game/WatchSupport.h"
#include "tests/support/GameWorld.h"
#include "tests/support/World.h"

namespace {

using watch::Session;
using watch::Stage;

// Each test starts on the home screen of a fresh engine with an idle session. The session and the
// dialog are shared by the whole program, so they are set up and cleared here rather than left to
// the tests.
class Watching : public ::testing::Test {
protected:
    // The order matters: the recording and its verification each run an engine and must be
    // finished before the world is made, and the dialog is in place before any screen could show a
    // message.
    void SetUp() override {
        // Recorded in an engine of its own, before this test's.
        (void)support::RecordedVerdict();
        Session::Get().Reset();
        sdk::SetNativeDialog(std::make_unique<sdk::ScriptedDialog>());
        support::LoadArtOnce();
        world.emplace(support::Seeded(5));
        scenes::RegisterAll(**world);
        (*world)->LoadScene("HomeScene");
        // Lets the home screen finish opening before a test opens a replay over it.
        world->Frames(40);
    }
    // The session is reset while the engine still exists, and only then is the world destroyed, so
    // the session does not outlive the scene it was playing in.
    void TearDown() override {
        Session::Get().Reset();
        world.reset();
        sdk::SetNativeDialog(nullptr);
    }

    // The first star opens the optional, the second gets the engine out of the World.
    engine::Engine& E() { return **world; }
    std::string Scene() { return E().Dump()["scene"].get<std::string>(); }
    // Runs pictures until `done` holds (a guard only a hang reaches).
    template <class Done>
    bool Until(Done done, int guard = 200000) {
        // The condition is tested before each picture and once more on return, so one that already
        // holds runs no picture, and one met by the very last picture still counts.
        for (int i = 0; i < guard && !done(); ++i) E().RunFrame();
        return done();
    }
    // Presses and releases at once instead of queueing, so the effect shows from the next picture
    // on. A missing button fails the test but ends only this helper, and the test carries on.
    void Tap(const std::string& name) {
        engine::Button* b = E().FindButton(name);
        ASSERT_NE(b, nullptr) << name;
        E().PressButton(*b);
        E().ReleaseButton(*b, true);
    }

    // Optional because the engine must not be built along with the fixture: SetUp first needs the
    // time without one for the recording.
    std::optional<support::World> world;
};

TEST_F(Watching, AWatchedGameEndsWithTheScoreItVerifiesToAtEverySpeed) {
    const std::vector<uint8_t>& bytes = support::RecordedForWatching();
    const replay::Verdict& verdict = support::RecordedVerdict();
    ASSERT_TRUE(verdict.whole) << verdict.message;
    ASSERT_GT(verdict.outcome.score, 0);
    // The three speeds run in one world, one after another, so each round also shows that closing
    // the round before left nothing behind.
    for (int speed : {1, 2, 4}) {
        SCOPED_TRACE(speed);
        // What the player's data holds before: watching must leave all of it.
        engine::Prefs& prefs = E().GetPrefs();
        // Copies taken before watching, to be compared after the game has ended and its last
        // screen has stood for a while.
        const int best = KestrelGame::DataManager::GetBest();
        const std::string bestReplay = prefs.GetString("best_replay");
        const int rate = prefs.GetInt("rate_review", 0);
        const std::vector<uint8_t> last = GameManager::LastReplay();
        const float adsTime = KestrelGame::KestrelExecute::Instance()->TimeAds;

        Session::Get().OpenBytes({"", "Ann", false, watch::Opener::ModePanel, 0.0f}, bytes);
        // The stage can be reached before the game exists, so both are waited for.
        ASSERT_TRUE(Until([] { return Session::Get().CurrentStage() == Stage::Watching && Session::Get().Game(); }));
        EXPECT_EQ(Scene(), watch::SCENE);
        // The player's hands are off: no controls, no pause of the game's own.
        EXPECT_EQ(E().FindButton("btnLeft"), nullptr);
        EXPECT_EQ(E().FindButton("btnPause"), nullptr);
        while (Session::Get().Speed() != speed) Session::Get().NextSpeed();
        // Played to its end at the chosen speed; if that never comes, the guard in Until turns the
        // hang into a failure.
        ASSERT_TRUE(Until([] { return Session::Get().CurrentStage() == Stage::Ended; }));
        const GameManager* gm = Session::Get().Game();
        ASSERT_NE(gm, nullptr);
        EXPECT_EQ(gm->Outcome(), verdict.outcome);
        EXPECT_EQ(gm->totalScore, verdict.outcome.score);
        // Its BEST is the watched player's (the score the game claims), not the watcher's own.
        ASSERT_NE(best, Session::Get().Replay()->claim.score);
        ASSERT_TRUE(gm->bestText.Get());
        EXPECT_EQ(gm->bestText.Get()->text, CUtils::FormatN0(Session::Get().Replay()->claim.score));
        // `speed` frames a picture (the first picture came before the speed was chosen).
        const uint64_t frames = verdict.frames + 1;
        // For 10,000 frames at speed 4 this is 2,500 pictures, accepted from 2,498 to 2,508. The
        // room is for the picture at speed 1 before the change and for some at the start and the
        // end.
        EXPECT_GE(Session::Get().Pictures() + 2, frames / speed);
        EXPECT_LE(Session::Get().Pictures(), frames / speed + 8);
        nlohmann::json shown = E().Dump()["watch"];
        EXPECT_EQ(shown["stage"], "ended");
        EXPECT_EQ(shown["score"], verdict.outcome.score);

        // The end stays on screen until closed; nothing was the player's.
        world->Frames(30);
        // Thirty pictures later it is still the watch screen: reaching the end does not close it.
        EXPECT_EQ(Scene(), watch::SCENE);
        EXPECT_EQ(KestrelGame::DataManager::GetBest(), best);
        EXPECT_EQ(prefs.GetString("best_replay"), bestReplay);
        EXPECT_EQ(prefs.GetInt("rate_review", 0), rate);
        EXPECT_TRUE(prefs.GetString("upload_owed").empty());
        // The last replay is what a played game would have replaced, so watching must not record
        // itself as one.
        EXPECT_EQ(GameManager::LastReplay(), last);
        // Nor was it time between advertisements.
        EXPECT_EQ(KestrelGame::KestrelExecute::Instance()->TimeAds, adsTime);
        EXPECT_FALSE(E().Dump()["panels"].is_object() && E().Dump()["panels"]["over"] == true);

        Tap("btnWatchClose");
        // Closing takes some pictures, as the scene changes back to the home screen.
        world->Frames(40);
        EXPECT_EQ(Scene(), "HomeScene");
        // It was opened from the mode panel, so that panel is open again.
        EXPECT_EQ(E().Dump()["home"]["mode"], true);
        EXPECT_EQ(Session::Get().CurrentStage(), Stage::Idle);
        // The driver feeds the replay's steps and input to the engine; one left in place would go
        // on steering the home screen.
        EXPECT_EQ(E().Driver(), nullptr);
        EXPECT_FALSE(KestrelGame::SoundManager::Hushed());
    }
}

TEST_F(Watching, PauseHoldsTheGameAndCloseReturnsToTheBoardItWasOpenedFrom) {
    const std::vector<uint8_t>& bytes = support::RecordedForWatching();
    const replay::Verdict& verdict = support::RecordedVerdict();
    Session::Get().OpenBytes({"", "Ann", false, watch::Opener::ModeBoard, 0.0f}, bytes);
    // Waits until frame 300 has passed, so that there is a game with bricks in it to hold still.
    ASSERT_TRUE(Until([] { return Session::Get().CurrentStage() == Stage::Watching && Session::Get().Frame() > 300; }));
    Tap("btnWatchPause");
    // The pause is given two pictures to take hold before the frame number and the well are noted;
    // noted sooner, they could still move.
    world->Frames(2);
    const uint64_t at = Session::Get().Frame();
    const nlohmann::json well = E().Dump()["well"];
    const nlohmann::json current = E().Dump()["current"];
    // At normal speed 200 pictures would be about 200 frames of play, so an unchanged frame, well
    // and brick cannot be chance.
    world->Frames(200);
    EXPECT_TRUE(Session::Get().Paused());
    EXPECT_EQ(E().Dump()["watch"]["paused"], true);
    EXPECT_EQ(Session::Get().Frame(), at);
    EXPECT_EQ(E().Dump()["well"], well);
    EXPECT_EQ(E().Dump()["current"], current);
    Tap("btnWatchPause");
    world->Frames(5);
    EXPECT_GT(Session::Get().Frame(), at);
    // Held for a while, it still plays to the same end.
    Tap("btnWatchSpeed");
    // Each tap goes one speed on, from 1 to 2 and from 2 to 4.
    Tap("btnWatchSpeed");
    EXPECT_EQ(Session::Get().Speed(), 4);
    ASSERT_TRUE(Until([] { return Session::Get().CurrentStage() == Stage::Ended; }));
    // The pause and the changes of speed must not reach the game: the outcome is the one verified
    // without either.
    EXPECT_EQ(Session::Get().Game()->Outcome(), verdict.outcome);

    Tap("btnWatchClose");
    world->Frames(60);
    EXPECT_EQ(Scene(), "HomeScene");
    // The mode panel's board is open again over the panel.
    const PanelMode* mode = PanelMode::Instance();
    // These two stop the test when they fail, since the pointers are followed right after.
    ASSERT_NE(mode, nullptr);
    ASSERT_NE(mode->leaderPanel.Get(), nullptr);
    EXPECT_TRUE(mode->leaderPanel->ActiveInHierarchy());
    EXPECT_TRUE(E().Dump()["dialog"].is_null());
}

TEST_F(Watching, ClosingWhileItIsCheckedOrPausedGoesBackAtOnce) {
    const std::vector<uint8_t>& bytes = support::RecordedForWatching();
    Session::Get().OpenBytes({"", "Ann", false, watch::Opener::ModePanel, 0.0f}, bytes);
    // One picture brings up the watch screen but does not finish the check, which is spread over
    // several pictures. That leaves a moment to close in.
    world->Frames(1);
    EXPECT_EQ(Scene(), watch::SCENE);
    ASSERT_EQ(Session::Get().CurrentStage(), Stage::Checking);
    EXPECT_EQ(E().Dump()["watch"]["stage"], "checking");
    Tap("btnWatchClose");
    world->Frames(10);
    EXPECT_EQ(Scene(), "HomeScene");
    EXPECT_EQ(Session::Get().CurrentStage(), Stage::Idle);
    // Closing this early must undo what opening did, the hushed sounds and the time scale
    // included, although the game was never shown.
    EXPECT_FALSE(KestrelGame::SoundManager::Hushed());
    EXPECT_EQ(E().TimeScale(), 1.0f);
}

TEST_F(Watching, TheBackKeyClosesAndPausingHoldsTheMusic) {
    Session::Get().OpenBytes({"", "Ann", false, watch::Opener::ModePanel, 0.0f}, support::RecordedForWatching());
    ASSERT_TRUE(Until([] { return Session::Get().CurrentStage() == Stage::Watching && Session::Get().Frame() > 10; }));
    // Music has to be playing before the pause, or its absence during the pause would say nothing.
    EXPECT_FALSE(E().Dump()["music"].empty());
    Tap("btnWatchPause");
    world->Frames(2);
    EXPECT_TRUE(E().Dump()["music"].empty()) << E().Dump()["music"];
    Tap("btnWatchPause");
    world->Frames(2);
    EXPECT_FALSE(E().Dump()["music"].empty());
    // The key is held over one picture and released after it, as a real key press would be, so
    // that the screen sees it go down.
    E().GetInput().Press(engine::Key::Escape, engine::Input::KEYBOARD);
    world->Frames(1);
    E().GetInput().Release(engine::Key::Escape, engine::Input::KEYBOARD);
    world->Frames(10);
    EXPECT_EQ(Scene(), "HomeScene");
    EXPECT_EQ(Session::Get().CurrentStage(), Stage::Idle);
}

// Replays that are not whole are refused with words for the player, and the screen it was
// opened from stays or comes back.
TEST_F(Watching, ABrokenReplayIsRefusedWithAMessage) {
    const std::vector<uint8_t>& whole = support::RecordedForWatching();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool checked;  // refused only once played through
        const char* words;
    };
    // Half the bytes, still with the right beginning, so it is recognised as a replay and refused
    // as incomplete.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
    std::vector<uint8_t> flipped = whole;
    flipped[flipped.size() / 2] ^= 0x10;
    // A claim raised, with its checksum made again: whole bytes, another game.
    replay::Replay raised = *replay::Read(whole).replay;
    // Write makes a fitting checksum for the new claim, so reading finds nothing wrong. The ten
    // points too many come out only when the game has been played through.
    raised.claim.score += 10;
    std::vector<Case> cases = {
        {"cut", cut, false, "Part of it is missing."},
        {"flipped", flipped, false, "It was changed after it was played."},
        {"raised claim", replay::Write(raised), true, "It was changed after it was played."},
        {"not a replay", {'h', 'e', 'l', 'l', 'o'}, false, "It is not a recorded game."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session::Get().OpenBytes({"", "Ann", false, watch::Opener::ModePanel, 0.0f}, c.bytes);
        if (c.checked) {
            // Right after opening, the raised claim is already being checked, having passed the
            // reading.
            EXPECT_EQ(Session::Get().CurrentStage(), Stage::Checking);
        }
        // Both are asked for because the stage and the scene need not change in the same picture.
        ASSERT_TRUE(Until([&] { return Session::Get().CurrentStage() == Stage::Idle && Scene() == "HomeScene"; }));
        world->Frames(3);
        const nlohmann::json dialog = E().Dump()["dialog"];
        ASSERT_TRUE(dialog.is_object());
        const std::string message = dialog["message"];
        // The message is the general sentence followed by the reason on a line of its own, and the
        // reasons must match word for word.
        EXPECT_EQ(message, std::string(watch::COULD_NOT_PLAY) + ".\n" + c.words);
        EXPECT_EQ(E().Driver(), nullptr);
        EXPECT_FALSE(KestrelGame::SoundManager::Hushed());
        // Nothing was the player's, and the home screen works as ever.
        EXPECT_EQ(KestrelGame::DataManager::GetBest(), 0);
        // A new dialog for the next case, so that the message just read cannot pass for the next
        // one.
        sdk::SetNativeDialog(std::make_unique<sdk::ScriptedDialog>());
    }
}

// The player's own best is watched from the player's data, with no database at all.
TEST_F(Watching, ThePlayersOwnBestIsWatchedFromThePlayersData) {
    // Marked as the player's own, it is looked for in the preferences. Those of a fresh world hold
    // no best replay, so a message comes instead of a game.
    Session::Get().Open({"1001", "Me", true, watch::Opener::HomeBoard, 0.0f});
    world->Frames(3);
    ASSERT_TRUE(E().Dump()["dialog"].is_object());
    EXPECT_EQ(E().Dump()["dialog"]["message"], std::string(watch::COULD_NOT_PLAY) + ".\nYour best game was not recorded.");
    sdk::SetNativeDialog(std::make_unique<sdk::ScriptedDialog>());

    // Stored as base64 text, the form in which a played game leaves it, and then opened with the
    // same request as before.
    E().GetPrefs().SetString("best_replay", replay::ToBase64(support::RecordedForWatching()));
    Session::Get().Open({"1001", "Me", true, watch::Opener::HomeBoard, 0.0f});
    ASSERT_TRUE(Until([] { return Session::Get().CurrentStage() == Stage::Ended; }));
    EXPECT_EQ(Session::Get().Game()->totalScore, support::RecordedVerdict().outcome.score);
    EXPECT_EQ(E().Dump()["watch"]["name"], "Me");
    Tap("btnWatchClose");
    world->Frames(40);
    // Back on the home screen's own board, the mode panel left closed.
    EXPECT_EQ(Scene(), "HomeScene");
    // The way back depends on where watching was opened from: HomeBoard brings back the home
    // screen's board, where the other tests return to the mode panel.
    EXPECT_TRUE(E().Dump()["leaderboard"].is_object());
    EXPECT_EQ(E().Dump()["home"]["mode"], false);
}

TEST(WatchEntry, TheEntryIsReadBoundedBeforeItIsDecoded) {
    std::vector<uint8_t> bytes;
    // An empty answer means success, with the decoded replay in bytes; otherwise the answer is the
    // words for the player. The text here decodes to the four letters ORNR, which is enough
    // because this step decodes and does not yet read the replay.
    EXPECT_EQ(watch::EntryReplay(R"({"Replay":"T1JOUg=="})", bytes), "");
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'O', 'R', 'N', 'R'}));
    // A null entry means that there is no game, while a wrong type, bad base64 and broken JSON are
    // all called not a recorded game. The last two go one step over a limit each, on the replay's
    // text and on the whole answer, and must be told as too large rather than unreadable.
    const struct {
        std::string answer;
        const char* words;
    } cases[] = {
        {"null", "This player has no game to watch."},
        {"[1,2]", "It is not a recorded game."},
        {"{\"Replay\": 5}", "It is not a recorded game."},
        {"{\"Replay\": \"not base64!\"}", "It is not a recorded game."},
        {"{\"Score\": 5", "It is not a recorded game."},
        {"{\"Replay\":\"" + std::string(watch::MAX_REPLAY_TEXT + 4, 'A') + "\"}", "It is too large."},
        {std::string(watch::MAX_ENTRY_BYTES + 1, ' '), "It is too large."},
    };
    for (const auto& c : cases) {
        // The trace shows 40 characters at most, as two of the answers are as long as the limits.
        SCOPED_TRACE(c.answer.substr(0, 40));
        EXPECT_EQ(watch::EntryReplay(c.answer, bytes), c.words);
        // On the first pass bytes still holds ORNR from the check above, so this also shows that a
        // refusal empties what was there before.
        EXPECT_TRUE(bytes.empty());
    }
}

}  // namespace
