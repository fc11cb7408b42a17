#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/Object.h"
#include "engine/Ref.h"
#include "engine/Routine.h"
#include "framework/KestrelSingleton.h"
#include "leaderboard/data/LeaderConfig.h"

namespace KestrelGame {
class AdsOther;
}

// The home screen's mode panel: play, the leaderboard over it, home; the top
// player with the country, and the promotion tiles.
//
// It sits on the panel's own object, which the scene makes inactive: the panel
// wakes the first time it is shown.
class PanelMode final : public KestrelGame::KestrelSingleton<PanelMode> {
public:
    // Made by its scene's builder only: Instance never makes one in its place.
    static constexpr bool BUILT_BY_SCENE = true;

    static constexpr float LEADER_OPEN_TIME = 0.25f;
    // What the top player's card says when it has nobody to show: its name line and the
    // line under it. "No champion yet" only for a board that was read and is empty.
    struct CardNote {
        const char* line;
        const char* detail;
    };
    static constexpr CardNote EMPTY_TOP{"No champion yet", "Be the first!"};
    static constexpr CardNote OFFLINE_TOP{"You are offline", "Shown when online"};
    static constexpr CardNote FAILED_TOP{"Champion not loaded", "Try again later"};

    engine::Ref<engine::Object> modePanel;
    engine::Ref<engine::Object> leaderPanel;
    engine::Ref<engine::Object> playerTop;
    engine::Ref<engine::Object> countryTop;
    std::vector<engine::Ref<KestrelGame::AdsOther>> adsOther;
    // Shown in the top player's card, instead of its texts and picture, until the first
    // answer about the top player has come (optional).
    engine::Ref<engine::Object> topLoading;

    // Back from watching a game opened from the board over the panel: the board opens again
    // as the panel has loaded, its list scrolled there.
    std::optional<float> reopenBoardAt;

    void LoadData();
    void ProcessPlayerTop(int error, const std::optional<LeaderConfig>& leaderItem);
    void DisplayOtherAds(bool isShown);

    void PlayClick();
    void HighScoreClick();
    void HomeClick();

    // {"mode", "top", "topState", "tiles"} as the panel shows them; topState is "loading",
    // "shown", "empty", "offline" or "failed".
    [[nodiscard]] nlohmann::json Shown() const;

protected:
    void Awake() override;
    // A routine ends with its object hidden: the next opening waits again.
    void OnEnable() override;
    void OnDisable() override { waitingForConfig_ = false; }

private:
    engine::Routine FillTilesWhenConfigured();
    void ShowTopLoading(bool loading);
    // The card with nobody to show: an empty board, or one that could not be read.
    void ShowTopNote(bool readAndEmpty);
    // Whether the player on the card has a game to watch: the own best in the player's data,
    // else a shallow read of the player's entry under Replays.
    void LookForTopReplay(const LeaderConfig& top);
    void OpenBoard(bool click);

    bool topShown_ = false;
    const char* topState_ = "loading";
    bool topAnswered_ = false;
    bool waitingForConfig_ = false;
    std::optional<std::string> countryShown_;
};
