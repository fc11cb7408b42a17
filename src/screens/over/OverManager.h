#pragma once
#include <functional>

#include "engine/Object.h"
#include "engine/Ref.h"
#include "engine/Text.h"
#include "framework/KestrelSingleton.h"
#include "kit/PanelScale.h"

// The game-over panel: the final and the best score, replay, home, rate and the leaderboard.
class OverManager final : public KestrelGame::KestrelSingleton<OverManager> {
public:
    // Made by its scene's builder only: Instance never makes one in its place.
    static constexpr bool BUILT_BY_SCENE = true;

    static constexpr float ANIMATION_TIME = PanelScale::ANIMATION_TIME;

    engine::Ref<engine::Text> txtScore;
    engine::Ref<engine::Text> txtBest;
    engine::Ref<engine::Object> bg;
    engine::Ref<engine::Object> leaderObj;
    // The badge of a new best score: shown only when this game beat the stored best.
    engine::Ref<engine::Object> newBest;

    void ShowOver(int score);

    void ReplayClick();
    void HomeClick();
    void RateClick();
    void HighScoreClick();

private:
    void Open(std::function<void()> done);
    void Close(std::function<void()> done);
};
