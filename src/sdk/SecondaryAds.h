#pragma once
#include <functional>
#include <memory>
#include <string>

namespace sdk {

// The secondary network: full-screen videos only, skippable or rewarded.
class SecondaryAds {
public:
    enum class ShowResult { Finished, Skipped, Failed };
    struct ShowOptions {
        // How the video ended: watched to the end, closed early, or not shown.
        std::function<void(ShowResult)> resultCallback;
        // The player left the app through the video (a click).
        std::function<void()> onClick;
    };
    static constexpr const char* VIDEO = "video";
    static constexpr const char* REWARDED_VIDEO = "rewardedVideo";

    virtual ~SecondaryAds() = default;
    [[nodiscard]] virtual bool IsSupported() const = 0;
    [[nodiscard]] virtual bool IsInitialized() const = 0;
    virtual void Initialize(const std::string& gameId, bool testMode) = 0;
    [[nodiscard]] virtual bool IsReady(const std::string& placement = VIDEO) const = 0;
    virtual void Show(const std::string& placement = VIDEO, ShowOptions options = {}) = 0;
    // Whether one of this network's videos covers the screen now.
    [[nodiscard]] virtual bool IsShowing() const = 0;
};

// The network in use: the desktop test network until SetSecondaryAds installs another.
[[nodiscard]] SecondaryAds& CurrentSecondaryAds();
void SetSecondaryAds(std::unique_ptr<SecondaryAds> ads);

}  // namespace sdk
