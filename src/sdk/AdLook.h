#pragma once
#include <functional>

#include "engine/Object.h"
#include "sdk/AdLayer.h"
#include "sdk/PrimaryAds.h"

// How the desktop test ads look: each builds its view on the layer, in the
// colours of a printed advertisement, with the yellow "Ad" badge in its corner.
namespace sdk::DesktopAds {

// The full-screen views, under `parent`: they fill in the screen's view, its
// countdown and close button (and a video's progress bar). `close` runs when
// the close button is pressed; the rest of the screen calls the screen's onClick.
void BuildInterstitialView(engine::Object* parent, FullScreen& screen, std::function<void()> close);
void BuildVideoView(engine::Object* parent, FullScreen& screen, std::function<void()> close);

// A banner of `size` at `position` of `parent`, calling `onClick` when clicked.
engine::Object* BuildBannerView(engine::Object* parent, AdSize size, AdPosition position,
                                std::function<void()> onClick);

}  // namespace sdk::DesktopAds
