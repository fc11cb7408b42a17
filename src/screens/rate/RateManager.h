#pragma once
#include <vector>

#include "engine/Button.h"
#include "engine/Ref.h"
#include "framework/KestrelSingleton.h"

class ButtonRate;

// The rate prompt: one to five stars; five stars and send open the game's store page.
// It sits on the panel's own object, so the panel being shown is what freezes time.
class RateManager final : public KestrelGame::KestrelSingleton<RateManager> {
public:
    // Made by its scene's builder only: Instance never makes one in its place.
    static constexpr bool BUILT_BY_SCENE = true;

    static constexpr int STORE_STARS = 4;  // index of the fifth star

    std::vector<engine::Ref<ButtonRate>> listButtonRate;  // first (leftmost) star first
    int stars = 0;
    engine::Ref<engine::Button> btnSend;

    void ShowRate();
    void setStars(int starIndex);
    void SendRate();
    void ClosePanel();

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
};
