#pragma once
#include <memory>

#include "framework/KestrelSingleton.h"
#include "sdk/PrimaryAds.h"
#include "sdk/SecondaryAds.h"

namespace KestrelGame {

// Decides which advertisement is visible and when: the bottom banner or the
// medium rectangle, and interstitials paced by the remote configuration and
// ordered between the two networks. Lives on the service object, so the game
// screens reach the same manager that the home screen set up.
class KestrelAdsManager final : public KestrelSingleton<KestrelAdsManager> {
public:
    static constexpr const char* TEST_DEVICE = "SIMULATOR";
    static constexpr const char* KEYWORD = "game";

    std::unique_ptr<sdk::BannerView> bannerView;
    std::unique_ptr<sdk::BannerView> bannerRectView;
    std::unique_ptr<sdk::InterstitialAd> interstitialAM;
    bool isHasAds = false;
    int currentAds = 0;
    bool isBannerRect = false;
    bool isShowBanner = true;

    ~KestrelAdsManager() override;

    void setup();
    void ShowBanner();
    // In play: the banner when the configuration asks for one, else no ads.
    void ShowPlayBanner();
    void ShowBannerRect();
    void EnableAds();
    void DisableAds();
    void ShowInter();
    void ShowInterAdmob();
    void ShowInterSecondary();

    // The shop's video offer: a rewarded video from the secondary network; watched
    // to the end it grants the reward, closed early nothing.
    void ShowRewardedVideo();
    // The grant: COIN_REWARD diamonds, the sound and the notice.
    void ProcessReward();
    void HandleRewardBasedVideoRewarded();
    void HandleRewardBasedVideoClosed();
    void HandleRewardBasedVideoLeftApplication();

    // Interstitials shown this run, per network.
    int shownPrimary = 0;
    int shownSecondary = 0;

    void Dump(nlohmann::json& out) const override;

    // The bottom banner's size for the screen as it is now: as wide as the safe area.
    [[nodiscard]] static sdk::AdSize BannerSize();

protected:
    void Start() override;

private:
    [[nodiscard]] static sdk::AdRequest CreateAdRequest();
    void RequestBanner();
    void RequestBannerRect();
    // The body both banners share: drops the old view in `slot`, asks for a new
    // one of `size`, logs `clickEvent` on a click and, once loaded, shows it only
    // while banners are wanted and the rectangle is wanted exactly when `rect`.
    void RequestBannerView(std::unique_ptr<sdk::BannerView> KestrelAdsManager::*slot, sdk::AdSize size,
                           const char* clickEvent, bool rect);
    void RequestInterstitial();
    void ShowPrimaryInterstitial();
    void ShowSecondaryInterstitial();

    bool rewarded_ = false;
};

}  // namespace KestrelGame
