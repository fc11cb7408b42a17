// The player switching away (focus lost, minimized, hidden, the app sent to
// the background) pauses a game in play, as the pause button does, and
// nothing else.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/Button.h"
#include "engine/Dump.h"
#include "engine/Engine.h"
#include "engine/Prefs.h"
#include "platform/headless/HeadlessPlatform.h"
#include "game/GameManager.h"
#include "tests/support/GameWorld.h"

namespace {

using State = GameManager::GAMESTATE;
constexpr int PANEL_DONE = 18;  // frames that surely finish a panel's 0.25 s animation

class AwayTest : public ::testing::Test {
protected:
    void TearDown() override { engine.reset(); }

    // `rateReview` is the stored count of games started before this one (2: the prompt opens).
    void Boot(int rateReview = 0) {
        engine.reset();
        engine = support::StartGame("GameScene", support::Seeded(7)).engine;
        engine::ActivePrefs().SetInt("rate_review", rateReview);
        Frames(1);
        gm = GameManager::Instance();
        engine->TakePlayedClips();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine->RunFrame();
    }
    // Between frames, as a back end raises it.
    void Away(bool away) {
        engine->QueueEvent([this, away] { engine->SetApplicationFocus(!away); });
    }
    void Click(const std::string& name) {
        engine::Button* b = engine->FindButton(name);
        ASSERT_NE(b, nullptr) << "no clickable " << name;
        engine->PressButton(*b);
        engine->ReleaseButton(*b, true);
    }
    int Clicks() {
        int n = 0;
        for (const auto& c : engine->TakePlayedClips()) n += c.name == "click";
        return n;
    }
    nlohmann::json Panels() { return engine->Dump()["panels"]; }

    std::unique_ptr<engine::Engine> engine;
    GameManager* gm = nullptr;
};

TEST_F(AwayTest, InPlayItPausesOnceWithThePanelAndNeverResumesByItself) {
    Boot();
    const auto before = engine->Dump()["current"]["pos"];
    Away(true);
    Frames(1);
    EXPECT_EQ(gm->gameState(), State::PAUSED);
    EXPECT_EQ(Clicks(), 1);
    EXPECT_TRUE(Panels()["pause"]);
    // Long away, then back: still paused, the brick where it was, one click in all.
    Frames(10 * 60);
    Away(false);
    Frames(5 * 60);
    EXPECT_EQ(gm->gameState(), State::PAUSED);
    EXPECT_TRUE(Panels()["pause"]);
    EXPECT_EQ(Clicks(), 0);
    EXPECT_EQ(engine->Dump()["current"]["pos"], before);
    // The player continues as after any pause.
    Click("btnContinue");
    Frames(PANEL_DONE);
    EXPECT_EQ(gm->gameState(), State::PLAYING);
}

TEST_F(AwayTest, InOtherStatesNothingChanges) {
    struct Case {
        const char* name;
        int rateReview;
        void (*arrange)(GameManager&);
        State state;
        bool pausePanel;
        float timeScale;
    };
    const Case cases[] = {
        {"paused", 0, [](GameManager& g) { g.OnPauseClick(); }, State::PAUSED, true, 1.0f},
        {"game over", 0, [](GameManager& g) { g.ShowEndGame(); }, State::ENDGAME, false, 1.0f},
        {"rate prompt", 2, [](GameManager&) {}, State::PAUSED, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Boot(c.rateReview);
        c.arrange(*gm);
        Frames(PANEL_DONE);
        const nlohmann::json panels = Panels();
        Clicks();
        Away(true);
        Frames(60);
        Away(false);
        Frames(60);
        EXPECT_EQ(gm->gameState(), c.state);
        EXPECT_EQ(Panels(), panels);
        EXPECT_EQ(Panels()["pause"], c.pausePanel);
        EXPECT_EQ(Clicks(), 0);
        EXPECT_EQ(engine->TimeScale(), c.timeScale);
    }
}

TEST_F(AwayTest, PlayThatResumesWhileAwayPausesAgain) {
    // Continue, then the window loses focus before the panel has closed.
    Boot();
    gm->OnPauseClick();
    Frames(PANEL_DONE);
    Click("btnContinue");
    Frames(2);
    Away(true);
    Frames(PANEL_DONE);
    EXPECT_EQ(gm->gameState(), State::PAUSED);
    EXPECT_TRUE(Panels()["pause"]);
}

TEST_F(AwayTest, HeldKeysAreLetGoSoNothingSlidesOnAfterTheReturn) {
    Boot();
    engine->QueueEvent([this] { engine->GetInput().Press(engine::Key::Left); });
    Frames(1);
    ASSERT_TRUE(engine->GetInput().GetKey(engine::Key::Left));
    Away(true);
    Frames(1);
    EXPECT_FALSE(engine->GetInput().GetKey(engine::Key::Left));
    EXPECT_FALSE(gm->currentBrick->leftPress);
}

}  // namespace
