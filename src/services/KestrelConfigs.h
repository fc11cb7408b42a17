#pragma once
#include <string>

namespace KestrelGame {

// Fixed identity of the app.
struct KestrelConfigs {
    static constexpr const char* APP_ID = "com.kestrel.ornamo";
    static constexpr const char* STORE_PREFIX = "market://details?id=";

    // The app's page in the store.
    [[nodiscard]] static std::string StoreAddress() { return std::string(STORE_PREFIX) + APP_ID; }
};

}  // namespace KestrelGame
