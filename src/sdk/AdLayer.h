#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "engine/Behaviour.h"
#include "engine/Button.h"
#include "engine/Ref.h"
#include "engine/Text.h"

// The desktop ads' layer: the parts of sdk/DesktopAds.h that its networks share.
namespace sdk::DesktopAds {

// Seconds of game clock (unscaled) that the layer has run; loads are timed by it.
[[nodiscard]] double Now();

// An ad that waits for its load to finish: the layer ticks every one alive.
class TimedAd {
public:
    TimedAd();
    virtual ~TimedAd();
    TimedAd(const TimedAd&) = delete;
    TimedAd& operator=(const TimedAd&) = delete;
    virtual void Tick(double now) = 0;
};

// One full-screen ad on the layer.
struct FullScreen {
    enum class Kind { Interstitial, Video };
    Kind kind = Kind::Interstitial;
    double shownAt = 0.0;
    double closeAfter = 0.0;
    double length = 0.0;  // videos: when they are watched to the end
    std::function<void(bool watched)> onClosed;
    std::function<void()> onClick;
    engine::Ref<engine::Object> view;
    engine::Ref<engine::Text> count;
    engine::Ref<engine::Object> close;
    engine::Ref<engine::Object> progress;
};

// Over everything else and through scene loads: the banners, and over them the
// full-screen ad on show, which holds the game behind it still.
class AdLayer final : public engine::Behaviour {
public:
    engine::Ref<engine::Object> banners;  // drawn first
    engine::Ref<engine::Object> screens;  // drawn over the banners

    static AdLayer* Find() { return current_.Get(); }
    static AdLayer* Ensure();

    [[nodiscard]] bool FullScreenUp(FullScreen::Kind kind) const {
        return shown_ && shown_->kind == kind && shown_->view;
    }

    void ShowFullScreen(FullScreen screen);
    void CloseFullScreen();

protected:
    void Update() override;
    void OnDestroy() override { RestoreButtons(); }

private:
    void KeepOnTop();
    void HoldTheKeys();
    void SilenceTheGame();
    void RestoreButtons();

    static inline engine::Ref<AdLayer> current_;
    std::unique_ptr<FullScreen> shown_;
    std::vector<engine::Ref<engine::Button>> silenced_;
};

}  // namespace sdk::DesktopAds
