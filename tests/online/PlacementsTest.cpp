/*
 * Checks at which moments of a game the ad policy is asked for an interstitial and which of the
 * two inline ads is on screen. A test picks the remote switches, starts a game against the test
 * networks, and drives game over, pause, home or continue through the game manager and the panels'
 * buttons. Panels animate, so a test runs past the animation before it looks at what an open or
 * closed panel causes. The results are the policy's count of shown interstitials and the
 * visibility of the banner and the rectangle.
 */
#include <string>

#include "game/GameManager.h"
#include "kit/PanelScale.h"
#include "tests/support/ServicesFixture.h"

namespace {

// The game screen's placements, against the test networks: what each moment asks of the policy.
class PlacementsTest : public ServicesFixture {
protected:
    struct Remote {
        int banner = 1, over = 1, pause = 0, replay = 1;
    };

    // The home screen set advertising up; then a game starts with these remote values.
    void StartGame(Remote r) {
        Boot();
        primary->interstitialsLoadAtOnce = true;
        secondary->ready = true;
        ads->setup();
        primary->LiveBanner()->FinishLoading();
        primary->LiveRect()->FinishLoading();
        // The switches go in before the scene loads, because the start of play already acts on the
        // banner value.
        exec->Banner_Ads = r.banner;
        exec->adsOver = r.over;
        exec->adsPause = r.pause;
        exec->adsReplay = r.replay;
        exec->Time_Ads = 0;
        engine->LoadScene("GameScene");
        Frames(2);
        gm = GameManager::Instance();
    }
    // The extra 0.05 s takes the clock past the end of the animation, not just up to it.
    void AfterAnimation() { Seconds(PanelScale::ANIMATION_TIME + 0.05); }
    // Interstitials shown: the home screen's setup resets the count the policy keeps.
    int Asked() const { return ads->shownPrimary + ads->shownSecondary; }

    GameManager* gm = nullptr;
};

TEST_F(PlacementsTest, PlayStartShowsTheBannerOnlyWhenTheConfigurationSaysSo) {
    StartGame({.banner = 1});
    EXPECT_TRUE(primary->LiveBanner()->IsShownOnScreen());
    EXPECT_FALSE(primary->LiveRect()->IsShownOnScreen());
    StartGame({.banner = 0});
    EXPECT_FALSE(primary->LiveBanner()->IsShownOnScreen());
    EXPECT_FALSE(primary->LiveRect()->IsShownOnScreen());
}

TEST_F(PlacementsTest, GameOverAsksForAnInterstitialWhenAdsOverIsOn) {
    StartGame({.over = 1});
    gm->ShowEndGame();
    EXPECT_EQ(Asked(), 1);
    AfterAnimation();
    EXPECT_TRUE(primary->LiveRect()->IsShownOnScreen()) << "the open panel wants the rectangle";
    StartGame({.over = 0});
    gm->ShowEndGame();
    EXPECT_EQ(Asked(), 0);
}

// Both rounds end at one interstitial, but from different moments: game over shows it in the
// first, and going home in the second.
TEST_F(PlacementsTest, HomeFromGameOverAsksOnlyWhenGameOverDidNot) {
    StartGame({.over = 1, .replay = 1});
    gm->ShowEndGame();
    AfterAnimation();
    Click("btnHome");
    AfterAnimation();
    EXPECT_EQ(Asked(), 1);
    StartGame({.over = 0, .replay = 1});
    gm->ShowEndGame();
    AfterAnimation();
    Click("btnHome");
    AfterAnimation();
    EXPECT_EQ(Asked(), 1);
}

TEST_F(PlacementsTest, PauseAsksWhenAdsPauseIsOnAndThenHomeDoesNot) {
    StartGame({.pause = 1, .replay = 1});
    gm->OnPauseClick();
    EXPECT_EQ(Asked(), 0) << "not before the panel has opened";
    AfterAnimation();
    EXPECT_EQ(Asked(), 1);
    EXPECT_TRUE(primary->LiveRect()->IsShownOnScreen());
    // Closed first, so a count that stays at 1 is not owed to an ad still open when home is
    // clicked.
    primary->LiveInterstitial()->Close();
    Click("btnHome");
    AfterAnimation();
    EXPECT_EQ(Asked(), 1);
}

TEST_F(PlacementsTest, WithAdsPauseOffOnlyGoingHomeAsks) {
    StartGame({.pause = 0, .replay = 1});
    gm->OnPauseClick();
    AfterAnimation();
    EXPECT_EQ(Asked(), 0);
    Click("btnHome");
    AfterAnimation();
    EXPECT_EQ(Asked(), 1);
}

TEST_F(PlacementsTest, ContinueBringsBackTheBannerOrHidesBoth) {
    StartGame({.banner = 1});
    gm->OnPauseClick();
    AfterAnimation();
    EXPECT_TRUE(primary->LiveRect()->IsShownOnScreen());
    Click("btnContinue");
    AfterAnimation();
    EXPECT_TRUE(primary->LiveBanner()->IsShownOnScreen());
    EXPECT_FALSE(primary->LiveRect()->IsShownOnScreen());
    // Changed in the middle of a game: continuing goes by the value of the moment, not the one
    // play started with.
    exec->Banner_Ads = 0;
    gm->OnPauseClick();
    AfterAnimation();
    Click("btnContinue");
    AfterAnimation();
    EXPECT_FALSE(primary->LiveBanner()->IsShownOnScreen());
    EXPECT_FALSE(primary->LiveRect()->IsShownOnScreen());
}

}  // namespace
