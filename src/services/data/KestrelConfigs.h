#pragma once
#include <string>

namespace KestrelGame {

// Fixed identity of the app and the built-in advertising policy, used until
// (or instead of) the remote configuration.
struct KestrelConfigs {
    // The secondary video network's game identifier.
    static constexpr const char* gameId = "4716203";
    // The primary network's units: one for both banners, one for interstitials.
    static constexpr const char* ADMOB_BANNER = "ornamo-test/banner";
    static constexpr const char* ADMOB_INTER = "ornamo-test/interstitial";
    static constexpr const char* APP_ID = "com.kestrel.ornamo";
    static constexpr const char* STORE_PREFIX = "market://details?id=";

    // The fallback policy.
    static constexpr int PAUSE_ADS = 0;
    static constexpr int OVER_ADS = 1;
    static constexpr int REPLAY_ADS = 1;
    static constexpr int TIME_ADS = 30;
    static constexpr int ADMOB_ADS = 2;
    static constexpr int SECONDARY_ADS = 1;
    static constexpr int MODE_ADS = 0;

    // The app's page in the store.
    [[nodiscard]] static std::string StoreAddress() { return std::string(STORE_PREFIX) + APP_ID; }
};

}  // namespace KestrelGame
