#pragma once
#include <memory>
#include <string>
#include <vector>

#include "sdk/PrimaryAds.h"
#include "sdk/SecondaryAds.h"

namespace sdk {

// Test doubles of the two networks: they record every call, load nothing by
// themselves and let a test say when an ad has loaded, is ready, is clicked or closed.

class TestBanner final : public BannerView {
public:
    std::string unitId;
    AdSize size;
    AdPosition position = AdPosition::Bottom;
    int loads = 0;
    bool loaded = false;
    bool hidden = false;
    bool destroyed = false;

    void LoadAd(const AdRequest& request) override;
    void Show() override { hidden = false; }
    void Hide() override { hidden = true; }
    void Destroy() override { destroyed = true; }
    [[nodiscard]] bool IsShownOnScreen() const override { return loaded && !hidden && !destroyed; }

    // The network reports the banner loaded; then the player taps it.
    void FinishLoading();
    void Click();

    AdRequest lastRequest;
};

class TestInterstitial final : public InterstitialAd {
public:
    std::string unitId;
    int loads = 0;
    int shows = 0;
    bool loaded = false;
    bool destroyed = false;
    bool onScreen = false;

    void LoadAd(const AdRequest& request) override;
    [[nodiscard]] bool IsLoaded() const override { return loaded && !destroyed; }
    void Show() override;
    void Destroy() override { destroyed = true; }

    void Click();
    void Close();
};

class TestPrimaryAds final : public PrimaryAds {
public:
    // Everything made so far, in order; what the manager still holds is not destroyed.
    std::vector<std::shared_ptr<TestBanner>> banners;
    std::vector<std::shared_ptr<TestInterstitial>> interstitials;
    int initializations = 0;
    bool consent = false;
    float density = 2.0f;
    // New interstitials count as loaded as soon as they are asked to load.
    bool interstitialsLoadAtOnce = false;

    void Initialize(std::function<void()> onComplete) override;
    std::unique_ptr<BannerView> CreateBannerView(const std::string& unitId, AdSize size, AdPosition position) override;
    [[nodiscard]] AdSize AnchoredAdaptiveBannerSize(int width) const override { return {width, 50}; }
    [[nodiscard]] float DensityScale() const override { return density; }
    std::unique_ptr<InterstitialAd> CreateInterstitial(const std::string& unitId) override;
    void SetSecondaryConsent(bool c) override { consent = c; }
    [[nodiscard]] bool IsFullScreenShown() const override;

    // The last banner of that size not destroyed (nullptr when none).
    [[nodiscard]] TestBanner* Live(AdSize size) const;
    [[nodiscard]] TestBanner* LiveBanner() const { return Live({-1, -1}); }
    [[nodiscard]] TestBanner* LiveRect() const { return Live(AdSize::MediumRectangle()); }
    [[nodiscard]] TestInterstitial* LiveInterstitial() const;
    [[nodiscard]] int Requests() const;
};

class TestSecondaryAds final : public SecondaryAds {
public:
    bool supported = true;
    bool initialized = false;
    bool ready = false;
    std::string gameId;
    bool testMode = false;
    int initializations = 0;
    std::vector<std::string> shows;  // placements, in order
    bool onScreen = false;

    [[nodiscard]] bool IsSupported() const override { return supported; }
    [[nodiscard]] bool IsInitialized() const override { return initialized; }
    void Initialize(const std::string& id, bool test) override;
    [[nodiscard]] bool IsReady(const std::string&) const override { return ready && !onScreen; }
    void Show(const std::string& placement, ShowOptions options) override;
    [[nodiscard]] bool IsShowing() const override { return onScreen; }

    // Ends the video on screen: watched to the end, or closed early.
    void Finish(ShowResult result);
    void Click();

private:
    ShowOptions current_;
};

}  // namespace sdk
