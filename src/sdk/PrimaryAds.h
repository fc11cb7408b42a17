#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sdk {

// The primary advertising network: a bottom banner, a medium rectangle and
// interstitials. Events arrive on the main thread.

// What an ad request carries.
struct AdRequest {
    std::vector<std::string> testDevices;
    std::vector<std::string> keywords;
    bool childDirected = false;

    class Builder;
};

class AdRequest::Builder {
public:
    Builder& AddTestDevice(std::string id) {
        request_.testDevices.push_back(std::move(id));
        return *this;
    }
    Builder& AddKeyword(std::string word) {
        request_.keywords.push_back(std::move(word));
        return *this;
    }
    Builder& TagForChildDirectedTreatment(bool directed) {
        request_.childDirected = directed;
        return *this;
    }
    [[nodiscard]] AdRequest Build() const { return request_; }

private:
    AdRequest request_;
};

// A banner's size in density-independent units.
struct AdSize {
    int width = 0;
    int height = 0;
    [[nodiscard]] static AdSize MediumRectangle() { return {300, 250}; }
    [[nodiscard]] bool operator==(const AdSize&) const = default;
};

enum class AdPosition { Bottom, Center };

class BannerView {
public:
    virtual ~BannerView() = default;
    std::function<void()> OnAdLoaded;
    // The player left the app through the banner (a click).
    std::function<void()> OnAdLeavingApplication;

    virtual void LoadAd(const AdRequest& request) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void Destroy() = 0;
    // Loaded, not hidden and not destroyed: what the player sees.
    [[nodiscard]] virtual bool IsShownOnScreen() const = 0;
};

class InterstitialAd {
public:
    virtual ~InterstitialAd() = default;
    std::function<void()> OnAdOpening;
    std::function<void()> OnAdClosed;
    std::function<void()> OnAdLeavingApplication;

    virtual void LoadAd(const AdRequest& request) = 0;
    [[nodiscard]] virtual bool IsLoaded() const = 0;
    virtual void Show() = 0;
    virtual void Destroy() = 0;
};

class PrimaryAds {
public:
    virtual ~PrimaryAds() = default;
    virtual void Initialize(std::function<void()> onComplete) = 0;
    [[nodiscard]] virtual std::unique_ptr<BannerView> CreateBannerView(const std::string& unitId, AdSize size,
                                                                       AdPosition position) = 0;
    // The anchored adaptive banner for the current orientation at `width`.
    [[nodiscard]] virtual AdSize AnchoredAdaptiveBannerSize(int width) const = 0;
    // Pixels per density-independent unit.
    [[nodiscard]] virtual float DensityScale() const = 0;
    [[nodiscard]] virtual std::unique_ptr<InterstitialAd> CreateInterstitial(const std::string& unitId) = 0;
    // Consent of the mediation adapter that serves the secondary network's ads.
    virtual void SetSecondaryConsent(bool consent) = 0;
    // Whether one of this network's interstitials covers the screen now.
    [[nodiscard]] virtual bool IsFullScreenShown() const = 0;
};

// The network in use: the desktop test network until SetPrimaryAds installs another.
[[nodiscard]] PrimaryAds& CurrentPrimaryAds();
// Installs a back end; null goes back to the desktop one.
void SetPrimaryAds(std::unique_ptr<PrimaryAds> ads);

}  // namespace sdk
