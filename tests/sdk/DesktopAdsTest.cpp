/*
 * Runs the real game scene with the desktop ad networks and checks what a player sees: when ads
 * appear, what they block, when they can be closed and what they pay out. The fixture starts a
 * seeded game, then calls the ads manager's setup, so loading begins just before each test body.
 * Time passes only as frames are run, so every wait is counted in frames and not in real seconds.
 * Tests act through button clicks and queued key events, then read the result from the scene, the
 * engine's dump and the recorded analytics events.
 */
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/Button.h"
#include "engine/Dump.h"
#include "engine/Engine.h"
#include "platform/headless/HeadlessPlatform.h"
#include "game/GameManager.h"
#include "player/DataManager.h"
#include "sdk/Analytics.h"
#include "sdk/DesktopAds.h"
#include "sdk/NativeDialog.h"
#include "services/data/KestrelAdsManager.h"
#include "services/data/KestrelExecute.h"
#include "tests/support/GameWorld.h"
#include "tests/support/SdkDoubles.h"

namespace {

namespace Desktop = sdk::DesktopAds;

// The game screen with the desktop test networks, as a player on the desktop sees it.
class DesktopAdsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both networks are set to null before the game starts, so that a test does not run on
        // ones an earlier test installed.
        sdk::SetPrimaryAds(nullptr);
        sdk::SetSecondaryAds(nullptr);
        auto a = std::make_unique<sdk::RecordingAnalytics>();
        // The raw pointer is taken before the move hands the recorder over. It does not own the
        // object and is good only until the doubles are cleared in TearDown.
        analytics = a.get();
        sdk::SetAnalytics(std::move(a));
        sdk::SetNativeDialog(std::make_unique<sdk::ScriptedDialog>());
        engine = support::StartGame("GameScene", support::Seeded(7)).engine;
        Frames(2);
        ads = KestrelGame::KestrelAdsManager::Instance();
        exec = KestrelGame::KestrelExecute::Instance();
        exec->Time_Ads = 0;
        ads->setup();
    }
    void TearDown() override {
        // The engine goes first, so that whatever the game does while it is torn down can still
        // reach the doubles.
        engine.reset();
        support::ClearSdkDoubles();
    }

    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine->RunFrame();
    }
    // Sixty frames count as one second. Adding a half before the cast rounds to the nearest frame:
    // 0.3 s gives 18.5, cut to 18, where a product a hair under 18 would otherwise lose a frame.
    void Seconds(double s) { Frames(static_cast<int>(s * 60 + 0.5)); }
    bool Visible(const char* name) { return engine->FindActive(name) != nullptr; }
    bool Clickable(const char* name) { return engine->FindButton(name) != nullptr; }
    // The frame at the end lets the click take effect before the caller looks. A missing button
    // fails the test but leaves only this helper, so the test's later lines still run.
    void Click(const char* name) {
        engine::Button* b = engine->FindButton(name);
        ASSERT_NE(b, nullptr) << name;
        engine->PressButton(*b);
        engine->ReleaseButton(*b, true);
        Frames(1);
    }
    // Each call takes a fresh dump, so the answer is the state after the last frame run.
    nlohmann::json Ads() { return engine->Dump()["ads"]; }

    std::unique_ptr<engine::Engine> engine;
    sdk::RecordingAnalytics* analytics = nullptr;
    KestrelGame::KestrelAdsManager* ads = nullptr;
    KestrelGame::KestrelExecute* exec = nullptr;
};

TEST_F(DesktopAdsTest, BannersLoadAfterAboutASecondOfGameClock) {
    ads->ShowBanner();
    // The two waits stand on either side of the delay: 0.2 s short of it, then 0.3 s more, which
    // is 0.1 s past it.
    Seconds(Desktop::LOAD_DELAY - 0.2);
    EXPECT_FALSE(Visible(Desktop::BANNER));
    EXPECT_FALSE(Ads()["banner"].get<bool>());
    Seconds(0.3);
    EXPECT_TRUE(Visible(Desktop::BANNER));
    EXPECT_FALSE(Visible(Desktop::RECT));
    EXPECT_TRUE(Ads()["banner"].get<bool>());
    ads->ShowBannerRect();
    // One frame is enough here: the rectangle takes the banner's place without a second loading
    // delay.
    Frames(1);
    EXPECT_FALSE(Visible(Desktop::BANNER));
    EXPECT_TRUE(Visible(Desktop::RECT));
    EXPECT_TRUE(Ads()["rect"].get<bool>());
}

TEST_F(DesktopAdsTest, ABannerClickIsLeavingTheAppAndOpensNothing) {
    ads->ShowBanner();
    Seconds(Desktop::LOAD_DELAY + 0.1);
    Click(Desktop::BANNER);
    // The exact count also guards the index on the next line.
    ASSERT_EQ(analytics->events.size(), 1u);
    EXPECT_EQ(analytics->events[0].name, "ADMOB_BANNER_CLICK");
    EXPECT_TRUE(engine->OpenedAddresses().empty());
}

TEST_F(DesktopAdsTest, AnInterstitialCoversTheGameWhichTakesNoInputUntilItIsClosed) {
    // The interstitial has to be loaded before it is asked for, so the delay is waited out first.
    Seconds(Desktop::LOAD_DELAY + 0.1);
    GameManager* gm = GameManager::Instance();
    // Kept from before the ad opens, to show later that the Left key did not move the brick
    // sideways.
    const float column = gm->currentBrick->brickPos.x;
    ads->ShowInter();
    Frames(1);
    EXPECT_EQ(Ads()["interstitial"], "primary");
    EXPECT_EQ(Ads()["shown"]["primary"], 1);
    // Nothing behind it answers: not the on-screen controls, not the keys.
    EXPECT_FALSE(Clickable("btnPause"));
    EXPECT_FALSE(Clickable("btnLeft"));
    // Press and release are queued with frames between them, so that the game has frames in which
    // the key is down and would have answered it.
    engine->QueueEvent([this] { engine->GetInput().Press(engine::Key::Left); });
    Frames(2);
    engine->QueueEvent([this] { engine->GetInput().Release(engine::Key::Left); });
    engine->QueueEvent([this] { engine->GetInput().Press(engine::Key::Escape); });
    Frames(2);
    engine->QueueEvent([this] { engine->GetInput().Release(engine::Key::Escape); });
    EXPECT_EQ(gm->currentBrick->brickPos.x, column);
    EXPECT_EQ(gm->gameState(), GameManager::GAMESTATE::PLAYING);
    // The close button comes after its count.
    EXPECT_FALSE(Clickable(Desktop::CLOSE));
    // Five frames have already run since the ad opened, so waiting the full count from here ends a
    // little past it.
    Seconds(Desktop::INTERSTITIAL_CLOSE_AFTER);
    EXPECT_TRUE(Clickable(Desktop::CLOSE));
    Click(Desktop::INTERSTITIAL);
    ASSERT_FALSE(analytics->events.empty());
    // Other events may have been recorded earlier, so only the last is compared, once the list is
    // known not to be empty.
    EXPECT_EQ(analytics->events.back().name, "ADMOB_INTER_CICK");
    EXPECT_TRUE(engine->OpenedAddresses().empty());
    Click(Desktop::CLOSE);
    EXPECT_TRUE(Ads()["interstitial"].is_null());
    EXPECT_TRUE(Clickable("btnPause"));
    EXPECT_TRUE(Clickable("btnLeft"));
    // A new one loads for the next time.
    ASSERT_TRUE(ads->interstitialAM);
    EXPECT_FALSE(ads->interstitialAM->IsLoaded());
    Seconds(Desktop::LOAD_DELAY + 0.1);
    EXPECT_TRUE(ads->interstitialAM->IsLoaded());
}

TEST_F(DesktopAdsTest, TheRewardedVideoGrantsOnlyWhenWatchedToTheEnd) {
    // The reward is checked as a difference from this balance, so the test does not depend on what
    // the player starts with.
    const int before = KestrelGame::DataManager::GetCoin();
    Seconds(Desktop::LOAD_DELAY + 0.1);
    ads->ShowRewardedVideo();
    Frames(1);
    EXPECT_EQ(Ads()["interstitial"], "secondary");
    EXPECT_FALSE(Clickable(Desktop::CLOSE));
    // Long enough for the close button, but short of the end of the video: closing here must leave
    // the balance alone.
    Seconds(Desktop::VIDEO_CLOSE_AFTER + 0.1);
    Click(Desktop::CLOSE);
    EXPECT_EQ(KestrelGame::DataManager::GetCoin(), before) << "closed early";
    // The closed video is used up, and the next one needs its own loading time before it can be
    // shown.
    Seconds(Desktop::LOAD_DELAY + 0.1);
    ads->ShowRewardedVideo();
    Seconds(Desktop::VIDEO_LENGTH + 0.1);
    Click(Desktop::CLOSE);
    EXPECT_EQ(KestrelGame::DataManager::GetCoin(), before + 20);
    EXPECT_TRUE(Ads()["interstitial"].is_null());
    // The notice waits in the platform's dialog, where scripts answer it.
    EXPECT_EQ(engine->Dump()["dialog"],
              (nlohmann::json{{"title", "Message"}, {"message", "You rewarded +20 diamonds"}, {"type", 0}}));
}

TEST_F(DesktopAdsTest, TheLayerIsDrawnOverEverythingAndSurvivesSceneLoads) {
    engine->LoadScene("HomeScene");
    Frames(2);
    ASSERT_FALSE(engine->Roots().empty());
    EXPECT_EQ(engine->Roots().back()->name, "AdLayer");
    int layers = 0;
    // Each comparison adds 0 or 1, so this counts the roots of that name. Exactly one means the
    // scene load neither dropped the layer nor made a second.
    for (auto& r : engine->Roots()) layers += r->name == "AdLayer";
    EXPECT_EQ(layers, 1);
    int services = 0;
    for (auto& r : engine->Roots()) services += r->name == "KestrelExecute";
    EXPECT_EQ(services, 1);
}

}  // namespace
