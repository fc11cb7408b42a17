#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "player/LeaderConfig.h"

namespace KestrelGame {

// The one catalogue of what the game remembers between launches. Nothing is
// cached: every read goes to the active store, and every write is saved
// before the setter returns.
class DataManager {
public:
    DataManager() = delete;

    [[nodiscard]] static int GetBest();
    // Only ever raises the best score; an equal or lower value writes nothing.
    static void SetBest(int value);

    [[nodiscard]] static int GetCoin();
    static void SetCoin(int value);

    [[nodiscard]] static bool GetHasAds();

    // Counts one more game started and returns the new count (1 on the first call).
    static int GetNumberRate();

    [[nodiscard]] static std::string GetFbId();
    static void SetFbId(std::string_view value);

    [[nodiscard]] static std::optional<LeaderConfig> GetBestLeader();
    static void SetBestLeader(const LeaderConfig& leader);

    [[nodiscard]] static std::optional<LeaderConfig> GetMeLeader();
    static void SetMeLeader(const LeaderConfig& leader);

    [[nodiscard]] static std::string GetHighUser();
    static void SetHighUser(std::string_view value);
};

}  // namespace KestrelGame
