#include <memory>
#include <string>

#include "engine/Engine.h"
#include "sdk/AdLayer.h"
#include "sdk/AdLook.h"
#include "sdk/DesktopAds.h"

// The primary network's stand-in: banners, the medium rectangle and
// interstitials, drawn on the desktop ads' layer.
namespace sdk::DesktopAds {

namespace {

using engine::Object;

class DesktopBanner final : public BannerView, public TimedAd {
public:
    DesktopBanner(AdSize size, AdPosition position) : size_(size), position_(position) {}
    ~DesktopBanner() override {
        *alive_ = false;
        Drop();
    }
    DesktopBanner(const DesktopBanner&) = delete;
    DesktopBanner& operator=(const DesktopBanner&) = delete;

    void LoadAd(const AdRequest&) override {
        AdLayer::Ensure();
        loadAt_ = Now() + LOAD_DELAY;
    }
    void Show() override {
        hidden_ = false;
        Sync();
    }
    void Hide() override {
        hidden_ = true;
        Sync();
    }
    void Destroy() override {
        destroyed_ = true;
        loadAt_ = -1;
        Drop();
    }
    [[nodiscard]] bool IsShownOnScreen() const override {
        const Object* v = view_.Get();
        return v && v->ActiveInHierarchy();
    }

    void Tick(double now) override {
        if (loadAt_ < 0 || now < loadAt_ || destroyed_) return;
        loadAt_ = -1;
        loaded_ = true;
        Sync();
        // The handler may hide or even destroy this banner: nothing after it.
        if (auto loaded = OnAdLoaded) loaded();
    }

private:
    void Sync() {
        const bool visible = loaded_ && !hidden_ && !destroyed_;
        if (visible && !view_) Build();
        if (Object* v = view_.Get()) v->SetActive(visible);
    }

    void Drop() {
        if (Object* v = view_.Get(); v && engine::Engine::Exists()) engine::Engine::Get().Destroy(v);
        view_.Reset();
    }

    void Build() {
        AdLayer* layer = AdLayer::Ensure();
        if (!layer) return;
        // The handler is read when the click comes, so a later assignment counts.
        view_ = BuildBannerView(layer->banners.Get(), size_, position_, [this, alive = alive_] {
            if (!*alive) return;
            if (auto left = OnAdLeavingApplication) left();
        });
    }

    AdSize size_;
    AdPosition position_;
    double loadAt_ = -1;
    bool loaded_ = false;
    bool hidden_ = false;
    bool destroyed_ = false;
    engine::Ref<Object> view_;
    // The click handler checks it: the banner may be gone before its picture.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class DesktopInterstitial final : public InterstitialAd, public TimedAd {
public:
    void LoadAd(const AdRequest&) override {
        AdLayer::Ensure();
        if (!loaded_) loadAt_ = Now() + LOAD_DELAY;
    }
    [[nodiscard]] bool IsLoaded() const override { return loaded_; }
    void Show() override {
        AdLayer* layer = AdLayer::Ensure();
        if (!loaded_ || !layer) return;
        loaded_ = false;
        FullScreen s;
        s.kind = FullScreen::Kind::Interstitial;
        s.closeAfter = INTERSTITIAL_CLOSE_AFTER;
        // Copies: the handlers may destroy this interstitial while the ad is still up.
        auto closed = OnAdClosed;
        auto left = OnAdLeavingApplication;
        s.onClosed = [closed](bool) {
            if (closed) closed();
        };
        s.onClick = [left] {
            if (left) left();
        };
        if (auto opening = OnAdOpening) opening();
        layer->ShowFullScreen(std::move(s));
    }
    void Destroy() override {
        loaded_ = false;
        loadAt_ = -1;
    }
    void Tick(double now) override {
        if (loadAt_ < 0 || now < loadAt_) return;
        loadAt_ = -1;
        loaded_ = true;
    }

private:
    double loadAt_ = -1;
    bool loaded_ = false;
};

class DesktopPrimary final : public PrimaryAds {
public:
    void Initialize(std::function<void()> onComplete) override {
        if (onComplete) onComplete();
    }
    std::unique_ptr<BannerView> CreateBannerView(const std::string&, AdSize size, AdPosition position) override {
        return std::make_unique<DesktopBanner>(size, position);
    }
    // A phone-width banner is 50 units high; wider ones, as on tablets, 90.
    [[nodiscard]] AdSize AnchoredAdaptiveBannerSize(int width) const override { return {width, width > 728 ? 90 : 50}; }
    // One density-independent unit is one unit of the game's layout canvas.
    [[nodiscard]] float DensityScale() const override {
        if (!engine::Engine::Exists()) return 1.0f;
        const float s = engine::Engine::Get().CanvasToScreen().a;
        return s > 0 ? s : 1.0f;
    }
    std::unique_ptr<InterstitialAd> CreateInterstitial(const std::string&) override {
        return std::make_unique<DesktopInterstitial>();
    }
    void SetSecondaryConsent(bool) override {}
    [[nodiscard]] bool IsFullScreenShown() const override {
        const AdLayer* l = AdLayer::Find();
        return l && l->FullScreenUp(FullScreen::Kind::Interstitial);
    }
};

}  // namespace

std::unique_ptr<PrimaryAds> MakePrimary() { return std::make_unique<DesktopPrimary>(); }

}  // namespace sdk::DesktopAds
