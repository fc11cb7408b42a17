#pragma once
#include "engine/Behaviour.h"

namespace KestrelGame {

// One item of the shop. A negative index marks the video offer.
class ItemsManager final : public engine::Behaviour {
public:
    int index = 0;

    void BuyClick();
};

}  // namespace KestrelGame
