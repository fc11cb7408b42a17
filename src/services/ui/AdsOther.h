#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/Image.h"
#include "engine/Ref.h"
#include "engine/Routine.h"
#include "framework/KestrelSingleton.h"
#include "services/data/KestrelApp.h"

namespace KestrelGame {

// One promotion tile: another game of the maker, with its icon from the cache
// in the data folder (downloaded once), opening the game's store page when tapped.
// Placed several times; reached through its owner's list, never through Instance.
class AdsOther final : public KestrelSingleton<AdsOther> {
public:
    KestrelApp appCap;
    bool onloadImage = false;
    // Receives the icon; disabled until one is there.
    engine::Ref<engine::Image> image;

    void LoadImageAds();
    void OnClickAds();

    // Fills and shows (or hides) the tiles from the shuffled promotion list, the
    // games repeating when there are more tiles than games. Nothing happens while
    // promotion is off or the list is empty.
    static void DisplayOtherAds(const std::vector<engine::Ref<AdsOther>>& tiles, bool isShown);

    // The cache file for an icon address (in the cache folder of the data folder).
    [[nodiscard]] static std::string CachePath(const std::string& address);

    void Dump(nlohmann::json& out) const override;

private:
    engine::Routine LoadIcon(std::string address);
    void ApplyImage(std::optional<engine::PixelData> picture, const std::string& name);
    // The icon could not be had: a plain mark stands in its place.
    void ShowStandIn();

    bool standIn_ = false;
};

}  // namespace KestrelGame
