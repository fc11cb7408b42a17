#pragma once
#include <vector>

#include "engine/Object.h"
#include "engine/Ref.h"
#include "engine/Text.h"
#include "framework/KestrelSingleton.h"

namespace KestrelGame {

class ItemsManager;

// The shop panel: opened and closed with a short scale animation; while it is
// open the banners are hidden, and closing it brings back the one last wanted.
// Sits on an always-active holder; `panel` is what opens and closes.
class ShopManager final : public KestrelSingleton<ShopManager> {
public:
    // Made by its scene's builder only: Instance never makes one in its place.
    static constexpr bool BUILT_BY_SCENE = true;

    static constexpr float ANIMATION_TIME = 0.1f;

    engine::Ref<engine::Object> panel;
    engine::Ref<engine::Object> bg;
    engine::Ref<engine::Object> imgLoading;
    std::vector<engine::Ref<ItemsManager>> listItems;
    // Shows the diamond balance while the shop is open.
    engine::Ref<engine::Text> txtCoin;

    void OpenShop();
    void CloseShop();

    [[nodiscard]] bool IsOpen() const;

protected:
    void Update() override;

private:
    void ShowBalance();
};

}  // namespace KestrelGame
