#include <memory>
#include <string>

#include "sdk/AdLayer.h"
#include "sdk/DesktopAds.h"

// The secondary network's stand-in: videos, rewarded or not, shown full screen
// on the desktop ads' layer.
namespace sdk::DesktopAds {

namespace {

class DesktopSecondary final : public SecondaryAds, public TimedAd {
public:
    [[nodiscard]] bool IsSupported() const override { return true; }
    [[nodiscard]] bool IsInitialized() const override { return initialized_; }
    void Initialize(const std::string&, bool) override {
        initialized_ = true;
        AdLayer::Ensure();
        *readyAt_ = Now() + LOAD_DELAY;
    }
    [[nodiscard]] bool IsReady(const std::string&) const override {
        return initialized_ && *readyAt_ < 0 && !IsShowing();
    }
    void Show(const std::string& placement, ShowOptions options) override {
        AdLayer* layer = AdLayer::Ensure();
        if (!IsReady(placement) || !layer) {
            if (options.resultCallback) options.resultCallback(ShowResult::Failed);
            return;
        }
        FullScreen s;
        s.kind = FullScreen::Kind::Video;
        s.length = VIDEO_LENGTH;
        s.closeAfter = VIDEO_CLOSE_AFTER;
        auto result = options.resultCallback;
        s.onClosed = [readyAt = readyAt_, result](bool watched) {
            // The next video loads while the game goes on.
            *readyAt = Now() + LOAD_DELAY;
            if (result) result(watched ? ShowResult::Finished : ShowResult::Skipped);
        };
        s.onClick = options.onClick;
        layer->ShowFullScreen(std::move(s));
    }
    [[nodiscard]] bool IsShowing() const override {
        const AdLayer* l = AdLayer::Find();
        return l && l->FullScreenUp(FullScreen::Kind::Video);
    }
    void Tick(double now) override {
        if (*readyAt_ >= 0 && now >= *readyAt_) *readyAt_ = -1;
    }

private:
    bool initialized_ = false;
    // Shared with the close handler of a video on screen, which may outlive this back end.
    std::shared_ptr<double> readyAt_ = std::make_shared<double>(-1);
};

}  // namespace

std::unique_ptr<SecondaryAds> MakeSecondary() { return std::make_unique<DesktopSecondary>(); }

}  // namespace sdk::DesktopAds
