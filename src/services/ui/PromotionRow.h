#pragma once
#include <vector>

#include "engine/Ref.h"
#include "kit/SceneKit.h"

namespace KestrelGame {
class AdsOther;
}

namespace scenes {

// The "MORE GAMES" row of a panel: its caption at `captionY`, `count` promotion tiles in
// `row` of `card`, and what stands in their places until they come (a quiet frame per
// tile while the configuration is on its way, one quiet box when it could not be read).
std::vector<engine::Ref<KestrelGame::AdsOther>> BuildPromotionRow(engine::Engine& e, engine::Object* card, Rect row,
                                                                  float captionY, int count);

}  // namespace scenes
