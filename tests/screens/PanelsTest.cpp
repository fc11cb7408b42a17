/*
 * Drives the in-game pause, game-over and rate panels through a booted headless engine and checks
 * what a player would notice: game state, visible panels, card size, icons, sounds, stored values
 * and scene changes. A test boots the shared fixture, opens a panel through the game manager, a
 * key or a played game, clicks buttons by name and then runs frames. Clicks run no frames
 * themselves, so checks right after one see its immediate effect, and checks after more frames see
 * the end of the animation. The fixture's manager pointer belongs to one loaded scene and must be
 * fetched again before it is used on a reloaded screen.
 */
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "art/ArtLibrary.h"
#include "engine/Dump.h"
#include "engine/Button.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Prefs.h"
#include "engine/Resources.h"
#include "engine/Text.h"
#include "platform/headless/HeadlessPlatform.h"
#include "game/GameManager.h"
#include "scenes/GameScene.h"
#include "scenes/Scenes.h"
#include "player/DataManager.h"
#include "screens/over/OverManager.h"
#include "player/SoundManager.h"
#include "sdk/Analytics.h"
#include "tests/game/GameFixture.h"

namespace {

using State = GameManager::GAMESTATE;

constexpr const char* STORE_PAGE = "market://details?id=com.kestrel.ornamo";
// Frames of the 0.25 s panel animation that surely have not finished it, and that surely have.
constexpr int BEFORE_ANIMATION_END = 14;
// The two counts hold for a frame step between about 0.0139 s (0.25 / 18) and 0.0178 s (0.25 /
// 14). With a step outside that range, the checks just before or just after the end of an
// animation would fail.
constexpr int AFTER_ANIMATION_END = 18;

// The game screen of the shared fixture, with the store prepared before the scene is built.
class PanelsTest : public GameFixture {
protected:
    // Press and release are queued and given a frame each, so the game sees the key go down and up
    // in different frames. One tap therefore also moves a running animation on by two frames.
    void TapKey(engine::Key key) {
        engine->QueueEvent([this, key] { engine->GetInput().Press(key); });
        Frames(1);
        engine->QueueEvent([this, key] { engine->GetInput().Release(key); });
        Frames(1);
    }

    // Clicks the active, interactable button of that name; fails the test when there is none.
    void Click(const std::string& name) {
        // The search covers active buttons, so a name used on more than one panel, such as btnRate
        // or btnHome, gives the one on the open panel. The assertion below leaves just this
        // helper; the calling test carries on after the failure.
        engine::Button* b = engine->FindButton(name);
        ASSERT_NE(b, nullptr) << "no clickable " << name;
        engine->PressButton(*b);
        engine->ReleaseButton(*b, true);
    }

    // Takes a fresh dump on each call, which also empties the list of played clips. Count clicks
    // before calling this, or they are lost.
    [[nodiscard]] nlohmann::json Panels() { return engine->Dump()["panels"]; }
    // An unset panel counts as hidden, and so does one whose parent is inactive.
    [[nodiscard]] bool Shown(const engine::Ref<engine::Object>& panel) const {
        return panel && panel->ActiveInHierarchy();
    }
    // The panel must be set, since it is dereferenced unchecked. The animation scales this child,
    // so its scale tells how far a panel has opened or closed.
    [[nodiscard]] engine::Object* Card(const engine::Ref<engine::Object>& panel) const {
        return panel->FindChild("bg");
    }
    // The placeholder makes a missing object fail as a readable text mismatch instead of a null
    // dereference. An object that is found must carry a text component.
    [[nodiscard]] std::string TextOf(const std::string& name) const {
        engine::Object* o = engine->FindActive(name);
        return o ? o->GetComponent<engine::Text>()->text : "<none>";
    }
    // Gives a bare pointer that is compared by identity with the result of Sprite, so the check
    // relies on a sprite name giving the same object at each lookup.
    [[nodiscard]] const engine::Sprite* IconOf(const std::string& button) const {
        return engine->FindActive(button)->FindChild("icon")->GetComponent<engine::Image>()->sprite.get();
    }
    [[nodiscard]] static const engine::Sprite* Sprite(const char* name) {
        return engine::Resources::GetSprite(name).get();
    }
    // Since the last call or dump (a dump takes the one-shots too).
    [[nodiscard]] int ClicksHeard() {
        // Taking the clips empties the list, so sounds other than the click are dropped here as
        // well.
        int clicks = 0;
        for (const auto& c : engine->TakePlayedClips()) clicks += c.name == "click";
        return clicks;
    }
    // Calls the manager directly and runs the opening to its end, so tests start from a full-size
    // card that takes input.
    void OpenPause() {
        gm->OnPauseClick();
        Frames(AFTER_ANIMATION_END);
    }
    // Ends the game without playing it. The score is set first so that it is in place when the
    // panel is shown.
    void EndGame(int score) {
        gm->totalScore = score;
        gm->ShowEndGame();
        Frames(AFTER_ANIMATION_END);
    }
};

TEST_F(PanelsTest, EveryPanelStartsHiddenAndTheDumpSaysSo) {
    // The stored count of 4 becomes 5 with this start. Five is not one of the prompt's starts, so
    // the rate panel stays hidden.
    BootWithStore(4, 900);
    EXPECT_EQ(gm->gameState(), State::PLAYING);
    const nlohmann::json dump = engine->Dump();
    EXPECT_EQ(dump["panels"], (nlohmann::json{{"pause", false}, {"over", false}, {"rate", false}}));
    EXPECT_EQ(dump["best"], 900);
    // The game that started counted once; reading the count for the dump does not count again.
    EXPECT_EQ(dump["rateCount"], 5);
    EXPECT_EQ(engine->Dump()["rateCount"], 5);
}

TEST_F(PanelsTest, EscapePausesAndEscapeAgainContinuesAsTheContinueButtonDoes) {
    Boot();
    // Drops the sounds made while booting, so the count below covers the key alone.
    engine->TakePlayedClips();
    TapKey(engine::Key::Escape);
    EXPECT_EQ(ClicksHeard(), 1);
    EXPECT_EQ(gm->gameState(), State::PAUSED);
    EXPECT_TRUE(Panels()["pause"]);
    // The card grows from nothing.
    EXPECT_LT(Card(gm->panelPause)->scale.x, 0.9f);
    // While it opens the key is not taken: the panel does not turn back half open.
    TapKey(engine::Key::Escape);
    EXPECT_EQ(ClicksHeard(), 0);
    Frames(AFTER_ANIMATION_END);
    EXPECT_EQ(Card(gm->panelPause)->scale, (engine::Vec2{1, 1}));
    EXPECT_TRUE(Panels()["pause"]);

    TapKey(engine::Key::Escape);
    EXPECT_EQ(ClicksHeard(), 1);
    // As after continue: still paused while the card closes, then play resumes.
    EXPECT_EQ(gm->gameState(), State::PAUSED);
    // Two frames into the closing the state is still PAUSED, so the changed scale is what shows
    // that the key was taken.
    EXPECT_FALSE(Card(gm->panelPause)->scale == (engine::Vec2{1, 1})) << "the card is on its way out";
    Frames(AFTER_ANIMATION_END);
    EXPECT_EQ(gm->gameState(), State::PLAYING);
    EXPECT_FALSE(Panels()["pause"]);
    // Holding on to nothing: the next Escape pauses again.
    TapKey(engine::Key::Escape);
    EXPECT_EQ(gm->gameState(), State::PAUSED);
    EXPECT_TRUE(Panels()["pause"]);
}

TEST_F(PanelsTest, EscapeUnderTheRatePromptLeavesThePauseOpen) {
    Boot();
    OpenPause();
    Click("btnRate");
    Frames(1);
    ASSERT_TRUE(Panels()["rate"]);
    TapKey(engine::Key::Escape);
    EXPECT_TRUE(Panels()["pause"]);
    EXPECT_EQ(gm->gameState(), State::PAUSED);
    // A closing pause panel would also report PAUSED and still be shown, so the full-size card is
    // the proof that no closing has begun.
    EXPECT_EQ(Card(gm->panelPause)->scale, (engine::Vec2{1, 1}));
}

TEST_F(PanelsTest, TheGameScreenReadsAsAGameStartingBeforeItsFirstFrame) {
    BootWithStore(0, 12345);
    // A second screen built in this scene, looked at before any of its frames runs.
    scenes::BuildGameScene(*engine);
    std::vector<std::string> levels, bests;
    // The visit reaches both the booted screen and the second one, hence two entries per name. The
    // new screen must already match the running one without a frame to fill in its texts.
    engine->VisitActive([&](engine::Object& o) {
        if (auto* t = o.GetComponent<engine::Text>()) {
            if (o.name == "level") levels.push_back(t->text);
            if (o.name == "best") bests.push_back(t->text);
        }
    });
    EXPECT_EQ(levels, (std::vector<std::string>{"1", "1"}));
    EXPECT_EQ(bests, (std::vector<std::string>{"12,345", "12,345"}));
}

TEST_F(PanelsTest, AnOpenPanelKeepsTouchesFromTheGameButtons) {
    Boot();
    OpenPause();
    // The button is still found while the panel is open, so it has not been disabled. The touch
    // has to be stopped on its way to the button.
    engine::Button* drop = engine->FindButton("btnDrop");
    ASSERT_NE(drop, nullptr);
    const engine::Object* o = drop->GetObject();
    // Pointer calls take screen coordinates, while the object's position is in canvas units.
    const engine::Vec2 screen = engine->CanvasToScreen().Apply(o->WorldPosition());
    engine->PointerDown(screen.x, screen.y);
    EXPECT_FALSE(drop->Pressed());
    engine->PointerUp(screen.x, screen.y);
}

TEST_F(PanelsTest, ContinueStaysPausedThroughTheClosingAnimation) {
    Boot();
    OpenPause();
    Click("btnContinue");
    Frames(BEFORE_ANIMATION_END);
    EXPECT_EQ(gm->gameState(), State::PAUSED);
    EXPECT_TRUE(Shown(gm->panelPause));
    EXPECT_LT(Card(gm->panelPause)->scale.x, 1.0f);
    // Runs the remaining 4 frames, 18 in all since the click.
    Frames(AFTER_ANIMATION_END - BEFORE_ANIMATION_END);
    EXPECT_EQ(gm->gameState(), State::PLAYING);
    EXPECT_FALSE(Shown(gm->panelPause));
}

TEST_F(PanelsTest, NewGameAndHomeLeaveAfterTheClosingAnimation) {
    struct Case {
        const char* button;
        const char* scene;
        int startsCounted;  // GameScene counts every start
    };
    // Boot counts one start and a new game a second, while going home adds none. Each case needs
    // the fresh store that Boot gives; with the count carried over, the second case would read 3
    // instead of 1.
    for (const Case& c : {Case{"btnNewGame", "GameScene", 2}, Case{"btnHome", "HomeScene", 1}}) {
        SCOPED_TRACE(c.button);
        Boot();
        OpenPause();
        Click(c.button);
        Frames(BEFORE_ANIMATION_END);
        EXPECT_TRUE(Shown(gm->panelPause));
        Frames(AFTER_ANIMATION_END - BEFORE_ANIMATION_END);
        EXPECT_EQ(engine->ActiveScene(), c.scene);
        EXPECT_EQ(engine::ActivePrefs().GetInt("rate_review", 0), c.startsCounted);
    }
}

TEST_F(PanelsTest, TheSwitchesShowAndFlipTheStoredState) {
    Boot();
    // Written after the scene is built, so the icon has to follow the stored value when the panel
    // opens, not just when the screen is made.
    engine::ActivePrefs().SetInt("sound", 0);
    OpenPause();
    auto* sound = KestrelGame::SoundManager::Instance();
    EXPECT_EQ(IconOf("btnSound"), Sprite("icon_sound_off"));
    EXPECT_EQ(IconOf("btnMusic"), Sprite("icon_music_on"));
    engine->TakePlayedClips();

    Click("btnSound");
    EXPECT_TRUE(sound->IsSoundOn());
    EXPECT_EQ(IconOf("btnSound"), Sprite("icon_sound_on"));
    Click("btnMusic");
    EXPECT_FALSE(sound->IsMusicOn());
    EXPECT_EQ(IconOf("btnMusic"), Sprite("icon_music_off"));
    Click("btnMusic");
    EXPECT_TRUE(sound->IsMusicOn());
    EXPECT_EQ(IconOf("btnMusic"), Sprite("icon_music_on"));
    // The switches make no click; switching music on starts the game's track.
    const auto played = engine->TakePlayedClips();
    // Three switches were clicked and one clip is expected, the one from turning music back on.
    // The assertion also guards the index below.
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].name, "m_game_bg");
    EXPECT_EQ(gm->gameState(), State::PAUSED);
}

// Every start of the game screen counts; the prompt opens by itself at the
// 3rd, 6th and 9th start and then at every tenth from the 20th.
TEST_F(PanelsTest, EveryStartCountsAndThePromptOpensByItselfOnlyOnItsStarts) {
    std::vector<int> prompted;
    for (int n = 1; n <= 41; ++n) {
        SCOPED_TRACE(n);
        if (n == 1)
            BootWithStore(0);
        else {
            engine->LoadScene("GameScene");
            Frames(1);
            // Loading the scene replaces the manager, so the old pointer must not be used for the
            // checks below.
            gm = GameManager::Instance();
        }
        EXPECT_EQ(engine::ActivePrefs().GetInt("rate_review", 0), n);
        const bool prompt = Panels()["rate"];
        if (prompt) prompted.push_back(n);
        EXPECT_EQ(gm->gameState(), prompt ? State::PAUSED : State::PLAYING);
        // Starts 4, 7, 10, 21, 31 and 41 follow a screen left with its prompt open, so this also
        // checks that a stopped clock does not carry over into the next game.
        EXPECT_EQ(engine->TimeScale(), prompt ? 0.0f : 1.0f);
    }
    EXPECT_EQ(prompted, (std::vector<int>{3, 6, 9, 20, 30, 40}));
}

TEST_F(PanelsTest, TimeStandsStillWhileThePromptIsOpen) {
    // Two stored starts make this the third, at which the prompt opens by itself.
    BootWithStore(2);
    const double before = engine->Time();
    Frames(30);
    EXPECT_EQ(engine->Time(), before);
    Click("btnClose");
    Frames(30);
    EXPECT_GT(engine->Time(), before);
    EXPECT_EQ(engine->TimeScale(), 1.0f);
}

// The prompt reports PAUSED wherever it was opened, so closing it has to restore the earlier
// state: PLAYING, PAUSED or ENDGAME. No frames run between the click on close and the checks,
// because the prompt goes away at once, without the delay of the pause card.
TEST_F(PanelsTest, ClosingThePromptGivesBackTheStateItWasOpenedFrom) {
    // At the start of a game: play resumes.
    BootWithStore(2);
    Click("btnClose");
    EXPECT_EQ(gm->gameState(), State::PLAYING);
    EXPECT_FALSE(Panels()["rate"]);

    // From the pause panel: still paused, the pause panel still open.
    Boot();
    OpenPause();
    Click("btnRate");
    Frames(1);
    EXPECT_TRUE(Panels()["rate"]);
    EXPECT_EQ(engine->TimeScale(), 0.0f);
    Click("btnClose");
    EXPECT_EQ(gm->gameState(), State::PAUSED);
    EXPECT_TRUE(Panels()["pause"]);
    EXPECT_FALSE(Panels()["rate"]);

    // From the game-over panel: the game stays finished.
    Boot();
    EndGame(100);
    Click("btnRate");
    Frames(1);
    EXPECT_EQ(gm->gameState(), State::PAUSED);
    Click("btnClose");
    EXPECT_EQ(gm->gameState(), State::ENDGAME);
    EXPECT_TRUE(Panels()["over"]);
}

TEST_F(PanelsTest, SendWaitsForAStarAndStaysAvailableForTheScene) {
    BootWithStore(2);
    // Looked up as an object because Click refuses a button that is not interactable. Pressing it
    // directly below shows that a disabled button ignores the press.
    engine::Button* send = engine->FindActive("btnSend")->GetComponent<engine::Button>();
    EXPECT_FALSE(send->Interactable());
    engine->PressButton(*send);
    engine->ReleaseButton(*send, true);
    EXPECT_TRUE(Panels()["rate"]);

    Click("star3");
    EXPECT_TRUE(send->Interactable());
    Click("btnClose");
    // Opens the prompt again in the same scene, where the earlier choice of three stars must still
    // stand.
    gm->ShowRate();
    EXPECT_TRUE(send->Interactable());
    // The lit stars are as they were left.
    const std::vector<const engine::Sprite*> lit{Sprite("icon_star"), Sprite("icon_star"), Sprite("icon_star"),
                                                 Sprite("icon_star_outline"), Sprite("icon_star_outline")};
    std::vector<const engine::Sprite*> shown;
    for (int i = 1; i <= 5; ++i)
        shown.push_back(engine->FindActive("star" + std::to_string(i))->GetComponent<engine::Image>()->sprite.get());
    EXPECT_EQ(shown, lit);
}

TEST_F(PanelsTest, OnlyTheFifthStarOpensTheStorePage) {
    struct Case {
        std::vector<std::string> stars;
        std::vector<std::string> opened;
    };
    // The last star clicked decides: star5 then star2 opens nothing, while star1 then star5 opens
    // the page. The trace prints just that last star, so the first and fourth cases carry the same
    // label.
    const std::vector<Case> cases{
        {{"star5"}, {STORE_PAGE}}, {{"star5", "star2"}, {}}, {{"star4"}, {}}, {{"star1", "star5"}, {STORE_PAGE}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stars.back());
        Boot();
        OpenPause();
        Click("btnRate");
        for (const std::string& star : c.stars) Click(star);
        Click("btnSend");
        EXPECT_EQ(engine->OpenedAddresses(), c.opened);
        EXPECT_FALSE(Panels()["rate"]);
        EXPECT_EQ(gm->gameState(), State::PAUSED);
    }
}

// A played game: four rows cleared with a bar (80 points), then a bar that
// reaches above the well. Only a final score above the best is stored.
TEST_F(PanelsTest, TheGameOverPanelComparesTheFinalScoreWithTheBest) {
    struct Case {
        const char* what;
        int best;
        int stored;
        const char* shownBest;
        bool saved;
    };
    // The score is 80 in each case. An equal best of 80 is not written again, 50 is replaced by
    // 80, and 1234567 stays and is shown with separators.
    const Case cases[] = {
        {"equal", 80, 80, "80", false},
        {"above", 50, 80, "80", true},
        {"below", 1234567, 1234567, "1,234,567", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BootWithStore(0, c.best);
        ClearFourRowsWithABar();
        ASSERT_EQ(gm->totalScore, 80);
        // Read after the rows are cleared, so saves made at the start or during play do not count
        // as saving the best.
        const int saves = engine::ActivePrefs().SaveCount();
        EndWithABar();
        ASSERT_EQ(gm->gameState(), State::ENDGAME);
        EXPECT_LT(Card(gm->panelOver)->scale.x, 0.9f) << "the card grows from nothing";
        Frames(AFTER_ANIMATION_END);
        EXPECT_EQ(gm->gameState(), State::ENDGAME);
        EXPECT_EQ(Card(gm->panelOver)->scale, (engine::Vec2{1, 1}));
        EXPECT_EQ(KestrelGame::DataManager::GetBest(), c.stored);
        EXPECT_EQ(engine::ActivePrefs().SaveCount() > saves, c.saved);
        EXPECT_EQ(TextOf("txtScore"), "80");
        EXPECT_EQ(TextOf("txtBest"), c.shownBest);
        EXPECT_EQ(engine->Dump()["best"], c.stored);
    }
}

TEST_F(PanelsTest, ReplayIsLoggedAndStartsANewGame) {
    Boot();
    auto recording = std::make_unique<sdk::RecordingAnalytics>();
    // Ownership moves to the analytics layer on the next line. This pointer is kept to read the
    // events and is valid only while that recorder stays installed.
    sdk::RecordingAnalytics* events = recording.get();
    sdk::SetAnalytics(std::move(recording));
    EndGame(10);
    // Drops what the end of the game logged, so the one event expected below comes from the replay
    // click, before the closing animation runs.
    events->events.clear();
    Click("btnReplay");
    ASSERT_EQ(events->events.size(), 1u);
    EXPECT_EQ(events->events[0].name, "OVER_REPLAY");
    Frames(BEFORE_ANIMATION_END);
    EXPECT_TRUE(Panels()["over"]);
    Frames(AFTER_ANIMATION_END - BEFORE_ANIMATION_END);
    EXPECT_EQ(engine->ActiveScene(), "GameScene");
    gm = GameManager::Instance();
    EXPECT_FALSE(Panels()["over"]);
    EXPECT_EQ(gm->gameState(), State::PLAYING);
}

TEST_F(PanelsTest, HomeFromTheGameOverPanelGoesHome) {
    Boot();
    EndGame(10);
    // This button leaves the panel open, so the home button can still be clicked right after it.
    Click("btnHighScore");
    EXPECT_TRUE(Panels()["over"]);
    Click("btnHome");
    Frames(AFTER_ANIMATION_END);
    EXPECT_EQ(engine->ActiveScene(), "HomeScene");
}

}  // namespace
