// The remote configuration reader: any answer gives a record or nothing, with at
// most MAX_GAMES promoted games; a record read back from its own fields reads the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "services/data/ConfigGame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto config = KestrelGame::ConfigGame::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!config) return 0;
    const nlohmann::json again = {{"Mode_Ads", config->Mode_Ads},     {"Admob_Ads", config->Admob_Ads},
                                  {"Unity_Ads", config->Unity_Ads},   {"Pause_Ads", config->Pause_Ads},
                                  {"Over_Ads", config->Over_Ads},     {"Replay_Ads", config->Replay_Ads},
                                  {"Time_Ads", config->Time_Ads},     {"Banner_Ads", config->Banner_Ads},
                                  {"Display_Ads", config->Display_Ads}};
    const auto reread = KestrelGame::ConfigGame::Parse(again.dump());
    if (!reread || reread->Time_Ads != config->Time_Ads || reread->Display_Ads != config->Display_Ads ||
        reread->Mode_Ads != config->Mode_Ads)
        __builtin_trap();
    if (config->MoreGame && config->MoreGame->size() > KestrelGame::ConfigGame::MAX_GAMES) __builtin_trap();
    return 0;
}
