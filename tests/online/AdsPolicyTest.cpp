/*
 * Runs the ads manager against two recording networks and checks which one serves an interstitial,
 * which banner is on screen and what gets counted. Boot() comes first, then the policy if a test
 * sets one, then setup(), which requests the ads that the Show calls later put up. The tests play
 * the network's part by hand: they finish loading, click and close the ads. The manager's
 * currentAds, which decides whose turn it is, and exec->TimeAds, which holds interstitials back,
 * carry over from one call to the next.
 */
#include <string>
#include <vector>

#include "engine/Dump.h"
#include "engine/Prefs.h"
#include "leaderboard/ui/LeaderboardScreen.h"
#include "player/SoundManager.h"
#include "services/data/KestrelConfigs.h"
#include "tests/support/ServicesFixture.h"

namespace {

using KestrelGame::KestrelConfigs;

class AdsPolicyTest : public ServicesFixture {
protected:
    // setup() with every ad loaded at once, as a network that answers quickly would.
    void SetUpLoaded() {
        // Both flags go in before setup(), because setup() itself asks for the first interstitial.
        primary->interstitialsLoadAtOnce = true;
        secondary->ready = true;
        ads->setup();
    }

    // Which network served each of `count` ShowInter calls ("-" when none did).
    std::vector<std::string> Serve(int count) {
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) {
            // The server of each ad is read from the change in the two counters, so every pass
            // takes a snapshot first: shownPrimary going from 2 to 3 gives "primary", and no
            // change gives "-".
            const int p = ads->shownPrimary, s = ads->shownSecondary;
            ads->ShowInter();
            out.push_back(ads->shownPrimary > p ? "primary" : ads->shownSecondary > s ? "secondary" : "-");
            // The ad just shown is ended within the same pass. Closing a primary one makes the
            // manager request a replacement, so the next ShowInter() has something to show.
            if (sdk::TestInterstitial* i = primary->LiveInterstitial(); i && i->onScreen) i->Close();
            if (secondary->onScreen) secondary->Finish(sdk::SecondaryAds::ShowResult::Finished);
        }
        return out;
    }
};

TEST_F(AdsPolicyTest, StartInitialisesBothNetworksWithConsentAndTestMode) {
    // There is no setup() here: starting the engine is enough to initialise both networks, while
    // the ad requests wait for setup().
    Boot();
    EXPECT_EQ(primary->initializations, 1);
    EXPECT_TRUE(primary->consent);
    EXPECT_EQ(secondary->initializations, 1);
    EXPECT_EQ(secondary->gameId, KestrelConfigs::gameId);
    EXPECT_TRUE(secondary->testMode);
}

TEST_F(AdsPolicyTest, SetupRequestsBannerRectangleAndInterstitialWithTheSameRequest) {
    Boot();
    ads->setup();
    ASSERT_NE(primary->LiveBanner(), nullptr);
    ASSERT_NE(primary->LiveRect(), nullptr);
    ASSERT_NE(primary->LiveInterstitial(), nullptr);
    EXPECT_EQ(primary->LiveBanner()->unitId, KestrelConfigs::ADMOB_BANNER);
    // The rectangle has no unit id of its own and is requested under the banner's.
    EXPECT_EQ(primary->LiveRect()->unitId, KestrelConfigs::ADMOB_BANNER);
    EXPECT_EQ(primary->LiveInterstitial()->unitId, KestrelConfigs::ADMOB_INTER);
    // 450 pixels at 2 pixels per unit: a banner 225 units wide.
    EXPECT_EQ(primary->LiveBanner()->size, (sdk::AdSize{225, 50}));
    const sdk::AdRequest& r = primary->LiveBanner()->lastRequest;
    EXPECT_EQ(r.testDevices, std::vector<std::string>{"SIMULATOR"});
    EXPECT_EQ(r.keywords, std::vector<std::string>{"game"});
    EXPECT_FALSE(r.childDirected);
    // A second setup replaces all three.
    sdk::TestBanner* first = primary->LiveBanner();
    ads->setup();
    EXPECT_TRUE(first->destroyed);
    // The lists keep destroyed ads too: two setups with a banner and a rectangle each make 4, and
    // with one interstitial each make 2.
    EXPECT_EQ(primary->banners.size(), 4u);
    EXPECT_EQ(primary->interstitials.size(), 2u);
}

TEST_F(AdsPolicyTest, StoredHasAdsZeroMeansNoRequestAndNoShowAtAll) {
    Boot();
    // Stored before setup(), the 0 has to hold through every call below, EnableAds() included, and
    // a ShowInter() under it does not count either.
    engine::ActivePrefs().SetInt("has_ads", 0);
    ads->setup();
    ads->ShowBanner();
    ads->ShowBannerRect();
    ads->EnableAds();
    ads->ShowInter();
    EXPECT_EQ(primary->Requests(), 0);
    EXPECT_TRUE(primary->banners.empty());
    EXPECT_TRUE(primary->interstitials.empty());
    EXPECT_TRUE(secondary->shows.empty());
    EXPECT_EQ(ads->currentAds, 0);
    EXPECT_FALSE(engine->Dump()["ads"]["hasAds"].get<bool>());
}

TEST_F(AdsPolicyTest, AManagerWithoutSetupShowsNothing) {
    Boot();
    // Before a setup this neither counts nor asks for a replacement. After one, a call that finds
    // nothing loaded does both.
    ads->ShowInter();
    ads->ShowBanner();
    EXPECT_EQ(primary->Requests(), 0);
    EXPECT_EQ(ads->currentAds, 0);
}

// The wanted banner at the moment it loads decides whether it shows.
struct LoadCase {
    const char* name;
    // Called after setup() but before the banners have loaded, so the manager has to remember the
    // wish until FinishLoading().
    void (*wish)(KestrelGame::KestrelAdsManager&);
    bool bannerShown, rectShown;
};

class BannerWish : public AdsPolicyTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(BannerWish, DecidesWhatShowsWhenTheBannersLoad) {
    Boot();
    ads->setup();
    GetParam().wish(*ads);
    primary->LiveBanner()->FinishLoading();
    primary->LiveRect()->FinishLoading();
    EXPECT_EQ(primary->LiveBanner()->IsShownOnScreen(), GetParam().bannerShown);
    EXPECT_EQ(primary->LiveRect()->IsShownOnScreen(), GetParam().rectShown);
    // The engine's dump has to agree with what the network has on screen.
    const auto dump = engine->Dump()["ads"];
    EXPECT_EQ(dump["banner"].get<bool>(), GetParam().bannerShown);
    EXPECT_EQ(dump["rect"].get<bool>(), GetParam().rectShown);
}

// With no wish at all the banner shows. Banner and rectangle exclude each other and the last Show
// call wins. DisableAds() hides both without forgetting which one was wanted, so a following
// EnableAds() brings the rectangle back.
INSTANTIATE_TEST_SUITE_P(
    Cases, BannerWish,
    ::testing::Values(LoadCase{"nothing", [](KestrelGame::KestrelAdsManager&) {}, true, false},
                      LoadCase{"rect", [](KestrelGame::KestrelAdsManager& m) { m.ShowBannerRect(); }, false, true},
                      LoadCase{"rectThenBanner",
                               [](KestrelGame::KestrelAdsManager& m) {
                                   m.ShowBannerRect();
                                   m.ShowBanner();
                               },
                               true, false},
                      LoadCase{"rectThenDisable",
                               [](KestrelGame::KestrelAdsManager& m) {
                                   m.ShowBannerRect();
                                   m.DisableAds();
                               },
                               false, false},
                      LoadCase{"disableThenEnable",
                               [](KestrelGame::KestrelAdsManager& m) {
                                   m.ShowBannerRect();
                                   m.DisableAds();
                                   m.EnableAds();
                               },
                               false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdsPolicyTest, EnableAdsBringsBackTheBannerLastWanted) {
    Boot();
    ads->setup();
    primary->LiveBanner()->FinishLoading();
    primary->LiveRect()->FinishLoading();
    ads->ShowBannerRect();
    // Unlike in the load cases both banners are already loaded here, so hiding and showing must
    // happen within the calls, with no frame run in between.
    ads->DisableAds();
    EXPECT_FALSE(primary->LiveRect()->IsShownOnScreen());
    ads->EnableAds();
    EXPECT_TRUE(primary->LiveRect()->IsShownOnScreen());
    EXPECT_FALSE(primary->LiveBanner()->IsShownOnScreen());
    ads->ShowBanner();
    ads->DisableAds();
    ads->EnableAds();
    EXPECT_TRUE(primary->LiveBanner()->IsShownOnScreen());
    EXPECT_FALSE(primary->LiveRect()->IsShownOnScreen());
}

// The network order: the first N interstitials after a setup come from the
// network the mode names first, the later ones from the other.
struct OrderCase {
    const char* name;
    // In order: the mode, the primary's count, the secondary's count and the seconds of the time
    // gate. Mode 0 starts with the primary and mode 1 with the secondary.
    ServicesFixture::Policy policy;
    std::vector<std::string> expected;
};

class NetworkOrder : public AdsPolicyTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(NetworkOrder, FollowsTheModeAndTheCounts) {
    Boot();
    SetPolicy(GetParam().policy);
    SetUpLoaded();
    EXPECT_EQ(Serve(4), GetParam().expected);
    EXPECT_EQ(ads->currentAds, 4);
}

// Only the count of the network that goes first limits anything. In {1, 2, 1, 0} the secondary
// serves once and the primary takes the other three, past its own count of 2. A first count of 0
// hands every turn to the other network.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetworkOrder,
    ::testing::Values(OrderCase{"fallbackPolicy", {0, 2, 1, 0}, {"primary", "primary", "secondary", "secondary"}},
                      OrderCase{
                          "modeZeroNoPrimary", {0, 0, 1, 0}, {"secondary", "secondary", "secondary", "secondary"}},
                      OrderCase{"modeOneSecondaryFirst", {1, 2, 1, 0}, {"secondary", "primary", "primary", "primary"}},
                      OrderCase{"modeOneNoSecondary", {1, 2, 0, 0}, {"primary", "primary", "primary", "primary"}},
                      OrderCase{"modeOneTwoSecondary", {1, 2, 2, 0}, {"secondary", "secondary", "primary", "primary"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdsPolicyTest, EachNetworkFallsBackToTheOtherWhenItHasNothing) {
    Boot();
    SetPolicy({0, 2, 1, 0});
    ads->setup();
    // The primary has nothing loaded: the secondary serves, and a new primary is asked for.
    secondary->ready = true;
    const size_t before = primary->interstitials.size();
    EXPECT_EQ(Serve(1), std::vector<std::string>{"secondary"});
    EXPECT_EQ(primary->interstitials.size(), before + 1);
    // Secondary's turn with nothing ready: the loaded primary serves.
    ads->currentAds = 2;
    // currentAds is also the position in the order: at 2 the primary's two turns are used up and
    // the secondary is due.
    secondary->ready = false;
    primary->LiveInterstitial()->loaded = true;
    EXPECT_EQ(Serve(1), std::vector<std::string>{"primary"});
    // Neither has anything: nothing is shown, a primary is requested, and it still counts.
    primary->LiveInterstitial()->loaded = false;
    // Read afresh, since the primary ad served just above was closed and so has already added a
    // replacement to the list.
    const size_t now = primary->interstitials.size();
    EXPECT_EQ(Serve(1), std::vector<std::string>{"-"});
    EXPECT_EQ(primary->interstitials.size(), now + 1);
    // Set to 2 above and raised by two Serve(1) calls, the second of which showed nothing.
    EXPECT_EQ(ads->currentAds, 4);
}

TEST_F(AdsPolicyTest, TheTimeGateHoldsBackAllButTheFirstInterstitial) {
    Boot();
    // The last number asks for 30 seconds of TimeAds between interstitials. The first passes
    // without a wait and leaves TimeAds at 0. After 10 seconds the next is held back, and after 10
    // + 21 = 31 it goes through.
    SetPolicy({0, 2, 1, 30});
    SetUpLoaded();
    EXPECT_EQ(Serve(1), std::vector<std::string>{"primary"});
    EXPECT_FLOAT_EQ(exec->TimeAds, 0.0f);
    Seconds(10);
    EXPECT_EQ(Serve(1), std::vector<std::string>{"-"});
    EXPECT_EQ(ads->currentAds, 1) << "a held-back interstitial does not count";
    // The refused call must not have restarted the wait, since 21 seconds alone would fall short
    // of 30.
    Seconds(21);
    EXPECT_EQ(Serve(1), std::vector<std::string>{"primary"});
    EXPECT_EQ(ads->currentAds, 2);
    // A new setup frees the next one from the gate at once.
    ads->setup();
    // The primary's two turns were used up, so its serving again shows that setup() also starts
    // the order over.
    EXPECT_EQ(Serve(1), std::vector<std::string>{"primary"});
}

TEST_F(AdsPolicyTest, TimeAdsZeroLetsEveryInterstitialThrough) {
    Boot();
    // A primary count of 5 keeps all three calls within the primary's turn, so only the gate could
    // stop one.
    SetPolicy({0, 5, 1, 0});
    SetUpLoaded();
    EXPECT_EQ(Serve(3), (std::vector<std::string>{"primary", "primary", "primary"}));
}

TEST_F(AdsPolicyTest, TheAdvertisingTimerRunsOnScaledTime) {
    Boot();
    // Cleared so that time spent in Boot() does not enter the sum.
    exec->TimeAds = 0;
    Seconds(2);
    EXPECT_NEAR(exec->TimeAds, 2.0f, 0.05f);
    // At a time scale of 0 TimeAds stands still, so time spent paused this way does not count
    // towards the gate.
    engine->SetTimeScale(0);
    Seconds(2);
    EXPECT_NEAR(exec->TimeAds, 2.0f, 0.05f);
}

TEST_F(AdsPolicyTest, AnalyticsOfClicksAndSecondaryShows) {
    Boot();
    SetPolicy({1, 2, 1, 0});
    SetUpLoaded();
    primary->LiveBanner()->Click();
    primary->LiveRect()->Click();
    Serve(1);  // the secondary's turn
    // Called directly because Serve() would close the ad before it could be clicked.
    ads->ShowInter();
    primary->LiveInterstitial()->Click();
    // The whole list is compared, so showing a primary interstitial must record no event; only its
    // click does. The last field is the ad's place in the order: the secondary's was 1, the
    // primary's 2.
    const std::vector<sdk::RecordingAnalytics::Event> expected = {
        {"ADMOB_BANNER_CLICK", false, "", 0},
        {"ADMOB_RECT_CLICK", false, "", 0},
        {"Unity_Inter_Show", true, "number", 1},
        {"ADMOB_INTER_CICK", true, "number", 2},
    };
    EXPECT_EQ(analytics->events, expected);
}

TEST_F(AdsPolicyTest, APrimaryInterstitialStopsTheMusicWhenLeftAndRestartsItWhenClosed) {
    Boot();
    SetPolicy({0, 2, 1, 0});
    SetUpLoaded();
    auto* sound = KestrelGame::SoundManager::Instance();
    sound->PlayMusic("m_game_bg");
    ads->ShowInter();
    // Kept for the comparison below, because after Close() LiveInterstitial() returns the
    // replacement.
    sdk::TestInterstitial* shown = primary->LiveInterstitial();
    ASSERT_TRUE(shown->onScreen);
    shown->Click();
    Frames(1);
    EXPECT_TRUE(engine->Dump()["music"].empty());
    engine->TakePlayedClips();
    shown->Close();
    Frames(1);
    EXPECT_EQ(engine->Dump()["music"], nlohmann::json::array({"background"}));
    EXPECT_NE(primary->LiveInterstitial(), shown) << "a closed interstitial is replaced";
    // With music off, closing plays nothing.
    sound->MusicOff();
    sound->StopAllMusic();
    primary->LiveInterstitial()->loaded = true;
    ads->ShowInter();
    primary->LiveInterstitial()->Close();
    Frames(1);
    EXPECT_TRUE(engine->Dump()["music"].empty());
}

// The leaderboard screen hides both banners while it is up and brings the rectangle back
// when it goes, wherever it was opened from.
TEST_F(AdsPolicyTest, TheLeaderboardScreenHidesTheBannersAndLeavesTheRectangle) {
    Boot();
    ads->setup();
    primary->LiveBanner()->FinishLoading();
    primary->LiveRect()->FinishLoading();
    ads->ShowBanner();
    ASSERT_TRUE(primary->LiveBanner()->IsShownOnScreen());
    const scenes::LeaderScreen screen = scenes::BuildLeaderboard(*engine);
    Frames(1);
    EXPECT_TRUE(primary->LiveBanner()->IsShownOnScreen()) << "built hidden, it changes nothing";
    // Activating the root has to hide the banners within the call, as no frame runs before the
    // checks.
    screen.root->SetActive(true);
    EXPECT_FALSE(primary->LiveBanner()->IsShownOnScreen());
    EXPECT_FALSE(primary->LiveRect()->IsShownOnScreen());
    EXPECT_FALSE(ads->isShowBanner);
    // The banner was the one wanted before the screen opened, yet closing asks for the rectangle
    // instead of restoring the earlier choice.
    screen.root->SetActive(false);
    EXPECT_TRUE(primary->LiveRect()->IsShownOnScreen());
    EXPECT_FALSE(primary->LiveBanner()->IsShownOnScreen());
    EXPECT_TRUE(ads->isBannerRect);
}

}  // namespace
