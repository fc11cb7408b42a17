/*
 * Requests the banners and interstitials, decides which is on screen, and pays for watched videos.
 * The setup method reads whether ads are wanted and starts the loads; later calls from the game
 * only record a wish in the banner flags or pick a network, and the load handlers read those flags
 * when an ad arrives. Interstitials are paced by the clock and numbers held in KestrelExecute.
 * Handlers hold an engine reference to the manager and test it first, because an answer may come
 * after the manager is gone.
 */
#include "services/data/KestrelAdsManager.h"

#include <nlohmann/json.hpp>
#include <string>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "framework/PlatformDialog.h"
#include "player/DataManager.h"
#include "player/SoundManager.h"
#include "sdk/Analytics.h"
#include "services/data/KestrelConfigs.h"
#include "services/data/KestrelConstant.h"
#include "services/data/KestrelExecute.h"

namespace KestrelGame {

namespace {

KestrelExecute* Config() { return KestrelExecute::Instance(); }

SoundManager* Sound() { return SoundManager::Instance(); }

// Built from the same constant that ProcessReward adds, so the notice and the grant agree: with 20
// it reads "You rewarded +20 diamonds".
const std::string REWARD_NOTICE = "You rewarded +" + std::to_string(KestrelConstant::COIN_REWARD) + " diamonds";
constexpr const char* VIDEO_NOT_READY = "The video is not ready yet. Please try again in a moment.";

}  // namespace

// Each ad gets its Destroy call before its pointer is released, the same order the request methods
// keep when they replace one.
KestrelAdsManager::~KestrelAdsManager() {
    if (bannerView) bannerView->Destroy();
    if (bannerRectView) bannerRectView->Destroy();
    if (interstitialAM) interstitialAM->Destroy();
}

void KestrelAdsManager::Start() {
    sdk::SecondaryAds& secondary = sdk::CurrentSecondaryAds();
    // Skipped when the network is already initialized, so a further manager does not start it
    // twice.
    if (secondary.IsSupported() && !secondary.IsInitialized()) secondary.Initialize(KestrelConfigs::gameId, true);
    sdk::CurrentPrimaryAds().Initialize([] {});
    sdk::CurrentPrimaryAds().SetSecondaryConsent(true);
}

// ------------------------------------------------------------------ requests

void KestrelAdsManager::setup() {
    // The count returns to 0 even when ads are off. ShowInter measures its network quotas from
    // here, so each setup begins the order of networks afresh.
    isHasAds = DataManager::GetHasAds();
    currentAds = 0;
    if (!isHasAds) return;
    RequestBanner();
    RequestBannerRect();
    RequestInterstitial();
}

sdk::AdRequest KestrelAdsManager::CreateAdRequest() {
    return sdk::AdRequest::Builder()
        .AddTestDevice(TEST_DEVICE)
        .AddKeyword(KEYWORD)
        .TagForChildDirectedTreatment(false)
        .Build();
}

sdk::AdSize KestrelAdsManager::BannerSize() {
    const sdk::PrimaryAds& ads = sdk::CurrentPrimaryAds();
    const engine::Engine& e = engine::Engine::Get();
    const engine::SafeInsets insets = e.SafeArea();
    // The banner is sized in density-independent units: a screen 1080 pixels wide with no insets
    // and a density of 3 gives 360. A density of 0 or less would make the division meaningless, so
    // the pixel width is then used as it is.
    const float pixels = static_cast<float>(e.Screen().width) - insets.left - insets.right;
    const float density = ads.DensityScale();
    const int width = static_cast<int>(density > 0 ? pixels / density : pixels);
    return ads.AnchoredAdaptiveBannerSize(width);
}

void KestrelAdsManager::RequestBanner() {
    const sdk::AdSize size = BannerSize();
    engine::Log::Info("requesting width: " + std::to_string(size.width));
    RequestBannerView(&KestrelAdsManager::bannerView, size, "ADMOB_BANNER_CLICK", false);
}

void KestrelAdsManager::RequestBannerRect() {
    RequestBannerView(&KestrelAdsManager::bannerRectView, sdk::AdSize::MediumRectangle(), "ADMOB_RECT_CLICK", true);
}

void KestrelAdsManager::RequestBannerView(std::unique_ptr<sdk::BannerView> KestrelAdsManager::*slot, sdk::AdSize size,
                                          const char* clickEvent, bool rect) {
    // The slot is a pointer to a member, so the load handler can look up whichever view the
    // manager holds at that moment instead of keeping a pointer to this one.
    std::unique_ptr<sdk::BannerView>& view = this->*slot;
    if (view) {
        view->Destroy();
        view.reset();
    }
    view = sdk::CurrentPrimaryAds().CreateBannerView(KestrelConfigs::ADMOB_BANNER, size, sdk::AdPosition::Bottom);
    engine::Ref<KestrelAdsManager> self(this);
    view->OnAdLeavingApplication = [clickEvent] { sdk::CurrentAnalytics().LogEvent(clickEvent); };
    view->OnAdLoaded = [self, slot, rect] {
        KestrelAdsManager* m = self.Get();
        if (!m || !(m->*slot)) return;
        // Shown only while banners are wanted and this is the kind asked for.
        if (m->isShowBanner && m->isBannerRect == rect)
            (m->*slot)->Show();
        else
            (m->*slot)->Hide();
    };
    // Loading starts after the handlers are in place, so that an early answer still finds them.
    view->LoadAd(CreateAdRequest());
}

void KestrelAdsManager::RequestInterstitial() {
    // Any interstitial still held is dropped first, whether loaded or not; at most one is kept at
    // a time.
    if (interstitialAM) {
        interstitialAM->Destroy();
        interstitialAM.reset();
    }
    interstitialAM = sdk::CurrentPrimaryAds().CreateInterstitial(KestrelConfigs::ADMOB_INTER);
    engine::Ref<KestrelAdsManager> self(this);
    interstitialAM->OnAdOpening = [] {};
    interstitialAM->OnAdLeavingApplication = [self] {
        KestrelAdsManager* m = self.Get();
        if (!m) return;
        sdk::CurrentAnalytics().LogEvent("ADMOB_INTER_CICK", "number", m->currentAds);
        // Music stops when the player leaves through the ad, and the close handler below starts
        // the background track again. Both act only while music is on.
        if (Sound()->IsMusicOn()) Sound()->StopAllMusic();
    };
    interstitialAM->OnAdClosed = [self] {
        KestrelAdsManager* m = self.Get();
        if (!m) return;
        m->RequestInterstitial();
        if (Sound()->IsMusicOn()) Sound()->PlayMusic("background", true);
    };
    interstitialAM->LoadAd(CreateAdRequest());
}

// ------------------------------------------------------------------ banners

void KestrelAdsManager::ShowBanner() {
    // The flags are set even when the view is missing or still loading: its load handler reads
    // them later and shows or hides the ad to match. The other kind is hidden first, so the two
    // never share the bottom of the screen.
    if (!isHasAds) return;
    isBannerRect = false;
    isShowBanner = true;
    if (bannerRectView) bannerRectView->Hide();
    if (bannerView) bannerView->Show();
}

void KestrelAdsManager::ShowPlayBanner() {
    // The built-in policy sets Banner_Ads to 1, so play has a banner when the remote record cannot
    // be read.
    if (KestrelExecute::Instance()->Banner_Ads >= 1)
        ShowBanner();
    else
        DisableAds();
}

void KestrelAdsManager::ShowBannerRect() {
    if (!isHasAds) return;
    isBannerRect = true;
    isShowBanner = true;
    if (bannerView) bannerView->Hide();
    if (bannerRectView) bannerRectView->Show();
}

void KestrelAdsManager::EnableAds() {
    if (!isHasAds) return;
    // Brings back the kind asked for last, since DisableAds clears only isShowBanner and leaves
    // isBannerRect alone.
    isShowBanner = true;
    if (isBannerRect) {
        if (bannerRectView) bannerRectView->Show();
        if (bannerView) bannerView->Hide();
    } else {
        if (bannerRectView) bannerRectView->Hide();
        if (bannerView) bannerView->Show();
    }
}

void KestrelAdsManager::DisableAds() {
    if (!isHasAds) return;
    isShowBanner = false;
    if (bannerRectView) bannerRectView->Hide();
    if (bannerView) bannerView->Hide();
}

// ------------------------------------------------------------------ interstitials

void KestrelAdsManager::ShowInter() {
    if (!isHasAds) return;
    // With Time_Ads at 30, a second call 12 seconds after the first returns here and changes
    // neither the count nor the clock; once TimeAds reaches 30 it goes through.
    KestrelExecute* config = Config();
    // The first interstitial after a setup is never held back by time.
    if (currentAds >= 1 && config->TimeAds < static_cast<float>(config->Time_Ads)) return;
    // Counted whether or not a network then has an ad to show.
    currentAds += 1;
    config->TimeAds = 0.0f;
    const int secondaryCount = config->Secondary_Ads;
    // The mode picks which network goes first, and that network's number says for how many
    // interstitials. With mode 0 and Admob_Ads 2, the first and second go to the primary network
    // and the third onward to the secondary. With mode 1 and Secondary_Ads 1, only the first goes
    // to the secondary. A number of 0 or less gives the leading network no turn at all.
    if (config->Mode_Ads > 0) {
        if (secondaryCount <= 0)
            ShowInterAdmob();
        else if (currentAds <= secondaryCount)
            ShowInterSecondary();
        else
            ShowInterAdmob();
    } else {
        if (config->Admob_Ads <= 0)
            ShowInterSecondary();
        else if (currentAds <= config->Admob_Ads)
            ShowInterAdmob();
        else
            ShowInterSecondary();
    }
}

void KestrelAdsManager::ShowInterAdmob() {
    if (interstitialAM && interstitialAM->IsLoaded()) {
        ShowPrimaryInterstitial();
        return;
    }
    // Nothing is loaded, so a new ad is requested for a later call, and this turn goes to the
    // secondary network if it has a video ready.
    RequestInterstitial();
    if (sdk::CurrentSecondaryAds().IsReady(sdk::SecondaryAds::VIDEO)) ShowSecondaryInterstitial();
}

void KestrelAdsManager::ShowInterSecondary() {
    // The mirror of ShowInterAdmob: the primary network fills in only when the secondary has no
    // video, and a new primary ad is requested only when neither can show one.
    if (sdk::CurrentSecondaryAds().IsReady(sdk::SecondaryAds::VIDEO)) {
        sdk::CurrentAnalytics().LogEvent("Unity_Inter_Show", "number", currentAds);
        ShowSecondaryInterstitial();
    } else if (interstitialAM && interstitialAM->IsLoaded()) {
        ShowPrimaryInterstitial();
    } else {
        RequestInterstitial();
    }
}

// Callers must have checked that interstitialAM exists and is loaded; it is used here without a
// test.
void KestrelAdsManager::ShowPrimaryInterstitial() {
    ++shownPrimary;
    interstitialAM->Show();
}

void KestrelAdsManager::ShowSecondaryInterstitial() {
    ++shownSecondary;
    // The secondary network's interstitials have no handlers.
    sdk::CurrentSecondaryAds().Show(sdk::SecondaryAds::VIDEO, {});
}

// ------------------------------------------------------------------ rewarded video

void KestrelAdsManager::ShowRewardedVideo() {
    sdk::SecondaryAds& secondary = sdk::CurrentSecondaryAds();
    if (!secondary.IsReady(sdk::SecondaryAds::REWARDED_VIDEO)) {
        PlatformDialog::Show("Message", VIDEO_NOT_READY, PlatformDialog::Type::SubmitOnly, [] {});
        return;
    }
    // Cleared before each video, so that only the result of this one can lead to a grant.
    rewarded_ = false;
    engine::Ref<KestrelAdsManager> self(this);
    sdk::SecondaryAds::ShowOptions options;
    options.resultCallback = [self](sdk::SecondaryAds::ShowResult result) {
        KestrelAdsManager* m = self.Get();
        if (!m) return;
        // The order matters: a finished video sets the flag first, and the close step then pays
        // out on it. Any other result reaches only the close step, which finds the flag unset and
        // grants nothing.
        if (result == sdk::SecondaryAds::ShowResult::Finished) m->HandleRewardBasedVideoRewarded();
        m->HandleRewardBasedVideoClosed();
    };
    options.onClick = engine::Bind(this, &KestrelAdsManager::HandleRewardBasedVideoLeftApplication);
    secondary.Show(sdk::SecondaryAds::REWARDED_VIDEO, std::move(options));
}

void KestrelAdsManager::HandleRewardBasedVideoRewarded() { rewarded_ = true; }

// The reward is granted once the video is gone, so the notice is seen over the game.
void KestrelAdsManager::HandleRewardBasedVideoClosed() {
    if (!rewarded_) return;
    // Reset before the grant, so a second close for the same video pays nothing.
    rewarded_ = false;
    ProcessReward();
}

void KestrelAdsManager::HandleRewardBasedVideoLeftApplication() {
    if (Sound()->IsMusicOn()) Sound()->StopAllMusic();
}

// Makes no check of its own: every call adds the reward, so a balance of 35 becomes 55. Whether a
// grant is due is settled in HandleRewardBasedVideoClosed.
void KestrelAdsManager::ProcessReward() {
    Sound()->PlaySound("claim_reward");
    DataManager::SetCoin(DataManager::GetCoin() + KestrelConstant::COIN_REWARD);
    PlatformDialog::Show("Message", REWARD_NOTICE, PlatformDialog::Type::SubmitOnly, [] {});
}

// ------------------------------------------------------------------ dump

void KestrelAdsManager::Dump(nlohmann::json& out) const {
    // Stays JSON null when neither network has an ad up; the primary is asked first and wins if
    // both report one.
    nlohmann::json onScreen = nullptr;
    if (sdk::CurrentPrimaryAds().IsFullScreenShown())
        onScreen = "primary";
    else if (sdk::CurrentSecondaryAds().IsShowing())
        onScreen = "secondary";
    out["ads"] = {{"hasAds", isHasAds},
                  {"banner", bannerView && bannerView->IsShownOnScreen()},
                  {"rect", bannerRectView && bannerRectView->IsShownOnScreen()},
                  {"interstitial", onScreen},
                  {"currentAds", currentAds},
                  {"shown", {{"primary", shownPrimary}, {"secondary", shownSecondary}}}};
}

}  // namespace KestrelGame
