/*
 * Works the shop on the home screen through its buttons and checks the diamond balance, the
 * banners behind it and the video that pays diamonds. A grant runs in fixed steps: the offer
 * button opens a question, a yes starts the video on the secondary ad service, and the test then
 * reports how the video ended. Only a finished video adds coins and brings up a notice. The ad
 * services and the dialog are driven by hand, so each step can be checked before the next one
 * happens.
 */
#include <string>

#include "engine/Dump.h"
#include "engine/Prefs.h"
#include "player/DataManager.h"
#include "player/SoundManager.h"
#include "services/data/KestrelConstant.h"
#include "services/ui/ShopManager.h"
#include "tests/support/ServicesFixture.h"

namespace {

using KestrelGame::DataManager;
using KestrelGame::ShopManager;
using Result = sdk::SecondaryAds::ShowResult;

// The shop and its button on the home screen, with banners and interstitials loaded.
class ShopTest : public ServicesFixture {
protected:
    // The order matters: a banner can only finish loading once the game has asked for it, so the
    // scene is loaded and given time before FinishLoading is called. The rewarded video starts out
    // ready, and the test of the other case turns that off again.
    void SetUp() override {
        ServicesFixture::SetUp();
        Boot();
        engine->LoadScene("HomeScene");
        // The home screen asks for the rectangle once its mode panel has opened.
        Seconds(0.6);
        exec = KestrelGame::KestrelExecute::Instance();
        ads = KestrelGame::KestrelAdsManager::Instance();
        primary->LiveBanner()->FinishLoading();
        primary->LiveRect()->FinishLoading();
        secondary->ready = true;
    }

    // The extra 0.05 seconds carry the test past the end of the animation, so that callers act on
    // a shop that is fully open.
    void OpenShop() {
        Click("btnShop");
        Seconds(ShopManager::ANIMATION_TIME + 0.05);
    }
    void CloseShop() {
        Click("btnCloseShop");
        Seconds(ShopManager::ANIMATION_TIME + 0.05);
    }
    void ConfirmOffer() {
        // Counted from the current value because a test may have had dialogs before this one. A
        // failed ASSERT in here leaves only this helper, not the test that called it.
        const int shown = dialog->shown;
        Click("btnVideoOffer");
        ASSERT_EQ(dialog->shown, shown + 1);
        ASSERT_TRUE(dialog->Waiting());
        EXPECT_EQ(*dialog->Waiting(),
                  (sdk::DialogRequest{"Message", "Do you really want to watch video to been reward 20 diamonds?", 1}));
        // The yes sets the video going, so callers can check the show, or the notice that replaces
        // it, as soon as this returns.
        Answer(true);
    }
    bool ShopShown() { return engine->Dump()["shop"].get<bool>(); }
};

TEST_F(ShopTest, OpeningHidesTheBannersAndClosingRestoresTheRectangle) {
    // Asserted first, since the later checks for a hidden rectangle would prove nothing if it had
    // never been on screen.
    ASSERT_TRUE(primary->LiveRect()->IsShownOnScreen()) << "the home screen wants the rectangle";
    OpenShop();
    EXPECT_TRUE(ShopShown());
    EXPECT_FALSE(primary->LiveRect()->IsShownOnScreen());
    EXPECT_FALSE(primary->LiveBanner()->IsShownOnScreen());
    // Clicks directly instead of calling CloseShop, which would run past the animation and miss
    // the state in the middle of it.
    Click("btnCloseShop");
    Frames(2);
    EXPECT_FALSE(primary->LiveRect()->IsShownOnScreen()) << "the banners wait for the closing animation";
    Seconds(ShopManager::ANIMATION_TIME);
    EXPECT_FALSE(ShopShown());
    EXPECT_TRUE(primary->LiveRect()->IsShownOnScreen());
    EXPECT_FALSE(primary->LiveBanner()->IsShownOnScreen());
}

TEST_F(ShopTest, WithAdvertisingOffNothingAboutBannersChanges) {
    engine::ActivePrefs().SetInt("has_ads", 0);
    // The preference is written before setup() runs again, and the last check expects the manager
    // to have taken it up.
    ads->setup();
    const size_t made = primary->banners.size();
    OpenShop();
    CloseShop();
    EXPECT_EQ(primary->banners.size(), made);
    EXPECT_FALSE(ads->isHasAds);
}

TEST_F(ShopTest, TheShopShowsTheDiamondBalance) {
    DataManager::SetCoin(345);
    OpenShop();
    engine::Object* coin = engine->FindActive("txtCoin");
    ASSERT_NE(coin, nullptr);
    EXPECT_EQ(coin->GetComponent<engine::Text>()->text, "345");
    EXPECT_EQ(engine->Dump()["coins"], 345);
}

TEST_F(ShopTest, AVideoWatchedToTheEndGrantsTwentyDiamondsWithAMatchingNotice) {
    OpenShop();
    const int before = DataManager::GetCoin();
    ConfirmOffer();
    // Comparing the whole list also proves that the video was shown exactly once.
    ASSERT_EQ(secondary->shows, std::vector<std::string>{sdk::SecondaryAds::REWARDED_VIDEO});
    EXPECT_EQ(engine->Dump()["ads"]["interstitial"], "secondary");
    EXPECT_EQ(DataManager::GetCoin(), before) << "nothing before the video ends";
    // Drops the clips played so far, so that the loop below finds only what the end of the video
    // sets off.
    engine->TakePlayedClips();
    secondary->Finish(Result::Finished);
    bool claimed = false;
    for (auto& c : engine->TakePlayedClips()) claimed = claimed || c.name == "claim_reward";
    EXPECT_TRUE(claimed);
    EXPECT_EQ(DataManager::GetCoin(), before + KestrelGame::KestrelConstant::COIN_REWARD);
    // The question was the first dialog and the notice is the second.
    ASSERT_EQ(dialog->shown, 2);
    EXPECT_EQ(engine->Dump()["dialog"],
              (nlohmann::json{{"title", "Message"}, {"message", "You rewarded +20 diamonds"}, {"type", 0}}));
    Answer(false);  // the one button, or closing the box
    EXPECT_FALSE(dialog->Waiting());
    engine::Object* coin = engine->FindActive("txtCoin");
    // The messages and this line spell out 20 while the check above uses COIN_REWARD, so a change
    // of the constant has to be made here as well.
    EXPECT_EQ(coin->GetComponent<engine::Text>()->text, std::to_string(before + 20));
    EXPECT_EQ(ads->shownSecondary, 0) << "a rewarded video is not an interstitial";
}

TEST_F(ShopTest, ClosingTheVideoEarlyOrCancellingGrantsNothing) {
    OpenShop();
    const int before = DataManager::GetCoin();
    ConfirmOffer();
    secondary->Finish(Result::Skipped);
    EXPECT_EQ(DataManager::GetCoin(), before);
    EXPECT_FALSE(dialog->Waiting()) << "no notice";
    Click("btnVideoOffer");
    Answer(false);
    // The one show is the skipped video from before; the cancelled offer must not add a second.
    EXPECT_EQ(secondary->shows.size(), 1u) << "cancel plays no video";
    EXPECT_EQ(DataManager::GetCoin(), before);
}

TEST_F(ShopTest, AVideoThatIsNotReadySaysSoAndGrantsNothing) {
    // The question is still asked when no video is ready. Only after the yes does a notice appear
    // in place of the video.
    secondary->ready = false;
    OpenShop();
    const int before = DataManager::GetCoin();
    ConfirmOffer();
    EXPECT_TRUE(secondary->shows.empty());
    ASSERT_TRUE(dialog->Waiting());
    EXPECT_NE(dialog->Waiting()->message.find("not ready"), std::string::npos);
    EXPECT_EQ(dialog->Waiting()->layout, 0);
    EXPECT_EQ(DataManager::GetCoin(), before);
}

TEST_F(ShopTest, LeavingTheAppThroughTheRewardedVideoStopsTheMusic) {
    // Music has to be playing first, or the empty entry at the end would prove nothing.
    KestrelGame::SoundManager::Instance()->PlayMusic("background");
    OpenShop();
    ConfirmOffer();
    secondary->Click();
    Frames(1);
    EXPECT_TRUE(engine->Dump()["music"].empty());
}

}  // namespace
