// The remote configuration reader: any answer gives a record or nothing, with
// every whole-number field inside 32 bits and at most MAX_GAMES promoted games.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "online/ConfigGame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto config = KestrelGame::ConfigGame::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!config) return 0;
    for (const auto* f :
         {&config->Mode_Ads, &config->Admob_Ads, &config->Unity_Ads, &config->Pause_Ads, &config->Over_Ads,
          &config->Replay_Ads, &config->Time_Ads, &config->Banner_Ads, &config->Display_Ads})
        if (f->unreadable && f->value != 0) __builtin_trap();
    if (config->MoreGame && config->MoreGame->size() > KestrelGame::ConfigGame::MAX_GAMES) __builtin_trap();
    return 0;
}
