#pragma once

namespace KestrelGame {

struct KestrelConstant {
    // Diamonds for a rewarded video watched to the end: what the shop's offer
    // names and what the grant adds.
    static constexpr int COIN_REWARD = 20;
};

}  // namespace KestrelGame
