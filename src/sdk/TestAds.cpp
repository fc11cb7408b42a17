/*
 * Plays both ad networks for tests, with no real ads behind it. The primary network keeps a shared
 * record of each banner and interstitial and gives the caller a View that forwards calls to that
 * record and events back from it. A test drives the record, which outlives the View and stays
 * readable after it. The secondary network has one video at a time: Show starts it, and Finish
 * ends it and delivers the result.
 */
#include "sdk/TestAds.h"

namespace sdk {

void TestBanner::LoadAd(const AdRequest& request) {
    ++loads;
    lastRequest = request;
}

void TestBanner::FinishLoading() {
    if (destroyed) return;
    loaded = true;
    // The handler runs from a copy because it may destroy the View, which clears OnAdLoaded on
    // this object while the call is still in progress.
    if (auto h = OnAdLoaded) h();
}

void TestBanner::Click() {
    if (auto h = OnAdLeavingApplication) h();
}

void TestInterstitial::LoadAd(const AdRequest&) { ++loads; }

void TestInterstitial::Show() {
    if (!IsLoaded()) return;
    ++shows;
    // One load serves one show: IsLoaded is false from here until loaded is set again, and a
    // second Show does nothing.
    loaded = false;
    onScreen = true;
    if (auto h = OnAdOpening) h();
}

void TestInterstitial::Click() {
    if (auto h = OnAdLeavingApplication) h();
}

void TestInterstitial::Close() {
    onScreen = false;
    // A copy: the handler may destroy this interstitial's owner's reference to it.
    if (auto h = OnAdClosed) h();
}

void TestPrimaryAds::Initialize(std::function<void()> onComplete) {
    ++initializations;
    // Completion is reported inside the call, so the caller's state must be ready before it calls
    // Initialize.
    if (onComplete) onComplete();
}

std::unique_ptr<BannerView> TestPrimaryAds::CreateBannerView(const std::string& unitId, AdSize size,
                                                             AdPosition position) {
    auto shared = std::make_shared<TestBanner>();
    shared->unitId = unitId;
    shared->size = size;
    shared->position = position;
    banners.push_back(shared);
    // The manager owns a view that forwards to the recorded one.
    class View final : public BannerView {
    public:
        explicit View(std::shared_ptr<TestBanner> b) : b_(std::move(b)) {
            b_->OnAdLoaded = [this] {
                if (auto h = OnAdLoaded) h();
            };
            b_->OnAdLeavingApplication = [this] {
                if (auto h = OnAdLeavingApplication) h();
            };
        }
        ~View() override {
            // The record's handlers capture this View, and the record lives on in the banners
            // list. Without clearing them, a later Click on the record would call into a destroyed
            // View.
            b_->OnAdLoaded = nullptr;
            b_->OnAdLeavingApplication = nullptr;
            b_->destroyed = true;
        }
        void LoadAd(const AdRequest& r) override { b_->LoadAd(r); }
        void Show() override { b_->Show(); }
        void Hide() override { b_->Hide(); }
        void Destroy() override { b_->Destroy(); }
        [[nodiscard]] bool IsShownOnScreen() const override { return b_->IsShownOnScreen(); }

    private:
        std::shared_ptr<TestBanner> b_;
    };
    return std::make_unique<View>(shared);
}

std::unique_ptr<InterstitialAd> TestPrimaryAds::CreateInterstitial(const std::string& unitId) {
    auto shared = std::make_shared<TestInterstitial>();
    shared->unitId = unitId;
    interstitials.push_back(shared);
    class View final : public InterstitialAd {
    public:
        // loadAtOnce is copied at creation, so changing interstitialsLoadAtOnce affects only
        // interstitials created afterwards.
        View(std::shared_ptr<TestInterstitial> i, bool loadAtOnce) : i_(std::move(i)), loadAtOnce_(loadAtOnce) {
            i_->OnAdOpening = [this] {
                if (auto h = OnAdOpening) h();
            };
            i_->OnAdClosed = [this] {
                if (auto h = OnAdClosed) h();
            };
            i_->OnAdLeavingApplication = [this] {
                if (auto h = OnAdLeavingApplication) h();
            };
        }
        ~View() override {
            i_->OnAdOpening = nullptr;
            i_->OnAdClosed = nullptr;
            i_->OnAdLeavingApplication = nullptr;
            i_->destroyed = true;
        }
        void LoadAd(const AdRequest& r) override {
            i_->LoadAd(r);
            if (loadAtOnce_) i_->loaded = true;
        }
        [[nodiscard]] bool IsLoaded() const override { return i_->IsLoaded(); }
        void Show() override { i_->Show(); }
        void Destroy() override { i_->Destroy(); }

    private:
        std::shared_ptr<TestInterstitial> i_;
        bool loadAtOnce_;
    };
    return std::make_unique<View>(shared, interstitialsLoadAtOnce);
}

bool TestPrimaryAds::IsFullScreenShown() const {
    for (auto& i : interstitials)
        if (i->onScreen) return true;
    return false;
}

TestBanner* TestPrimaryAds::Live(AdSize size) const {
    // Sizes fall into two groups, the medium rectangle and everything else. LiveBanner passes {-1,
    // -1}, which is not 300x250, so it finds a banner of 320x50 or any other non-rectangle size.
    // The search runs backwards so that the newest match wins.
    const bool wantRect = size == AdSize::MediumRectangle();
    for (auto it = banners.rbegin(); it != banners.rend(); ++it)
        if (!(*it)->destroyed && ((*it)->size == AdSize::MediumRectangle()) == wantRect) return it->get();
    return nullptr;
}

TestInterstitial* TestPrimaryAds::LiveInterstitial() const {
    for (auto it = interstitials.rbegin(); it != interstitials.rend(); ++it)
        if (!(*it)->destroyed) return it->get();
    return nullptr;
}

int TestPrimaryAds::Requests() const {
    int n = 0;
    // Destroyed ads still count, so the total covers every load since this object was made.
    for (auto& b : banners) n += b->loads;
    for (auto& i : interstitials) n += i->loads;
    return n;
}

void TestSecondaryAds::Initialize(const std::string& id, bool test) {
    ++initializations;
    initialized = true;
    gameId = id;
    testMode = test;
}

void TestSecondaryAds::Show(const std::string& placement, ShowOptions options) {
    // IsReady is also false while a video is on screen, so a second Show fails at once and leaves
    // the running video and its callbacks untouched.
    if (!IsReady(placement)) {
        if (options.resultCallback) options.resultCallback(ShowResult::Failed);
        return;
    }
    shows.push_back(placement);
    onScreen = true;
    current_ = std::move(options);
}

void TestSecondaryAds::Finish(ShowResult result) {
    if (!onScreen) return;
    onScreen = false;
    // The callback is taken out and the state cleared before the call, so that a callback which
    // starts another video does not have its new options wiped.
    auto cb = std::move(current_.resultCallback);
    current_ = {};
    if (cb) cb(result);
}

void TestSecondaryAds::Click() {
    if (onScreen && current_.onClick) current_.onClick();
}

}  // namespace sdk
