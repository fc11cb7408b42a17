#pragma once
#include <vector>

#include "engine/Ref.h"
#include "kit/SceneKit.h"

namespace KestrelGame {
class AdsOther;
}

namespace scenes {

// The app's service object (KestrelExecute, with the advertising manager) and
// the advertising layer, made by the first scene built and kept from then on.
// Every scene builder calls it first, so that the layer reads input before any screen.
void AddServices(engine::Engine& e);

// The shop: a hidden panel with the diamond balance and the video offer, on an
// always-active holder carrying the ShopManager ("btnVideoOffer", "btnCloseShop").
void BuildShop(engine::Engine& e);
// The button that opens the shop ("btnShop"), placed at `at` under `parent`.
engine::Button* AddShopButton(engine::Engine& e, engine::Object* parent, Rect at);

// `count` promotion tiles ("tile1" ...) side by side in `row`, hidden until filled.
std::vector<engine::Ref<KestrelGame::AdsOther>> BuildPromotionTiles(engine::Engine& e, engine::Object* parent, Rect row,
                                                                    int count);

}  // namespace scenes
