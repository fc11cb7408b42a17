#pragma once
#include <memory>

#include "sdk/PrimaryAds.h"
#include "sdk/SecondaryAds.h"

namespace sdk {

// The desktop back ends: test advertisements drawn by the game itself, over
// everything else, on a layer that survives scene loads. Each ad loads
// LOAD_DELAY seconds of game clock (unscaled) after it is asked for. While a
// full-screen ad is up, nothing behind it takes input: the layer swallows the
// keys and makes every other button inert until the ad is closed.
//
// The layer is in AdLayer, the ads' look in AdLook, the two networks in
// DesktopPrimaryAds and DesktopSecondaryAds; AdsRegistry installs them.
namespace DesktopAds {
inline constexpr double LOAD_DELAY = 1.0;
inline constexpr double INTERSTITIAL_CLOSE_AFTER = 3.0;
inline constexpr double VIDEO_LENGTH = 5.0;
inline constexpr double VIDEO_CLOSE_AFTER = 2.0;

// Names of the layer's clickable parts.
inline constexpr const char* BANNER = "adBanner";
inline constexpr const char* RECT = "adRect";
inline constexpr const char* INTERSTITIAL = "adInterstitial";
inline constexpr const char* VIDEO = "adVideo";
inline constexpr const char* CLOSE = "btnCloseAd";

[[nodiscard]] std::unique_ptr<PrimaryAds> MakePrimary();
[[nodiscard]] std::unique_ptr<SecondaryAds> MakeSecondary();

// Makes the layer in the running engine, when it has none. Called once when a
// scene is built, so that the layer reads the input before any game screen.
void EnsureLayer();
}  // namespace DesktopAds

}  // namespace sdk
