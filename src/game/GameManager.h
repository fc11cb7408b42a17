#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/Behaviour.h"
#include "engine/Ref.h"
#include "engine/Routine.h"
#include "engine/Signal.h"
#include "engine/Text.h"
#include "framework/KestrelSingleton.h"
#include "game/Brick.h"
#include "game/Rules.h"

// The controller of the game screen: the well and its bricks, the game state,
// the start of a game and its end.
class GameManager final : public KestrelGame::KestrelSingleton<GameManager> {
public:
    // Made by its scene's builder only: Instance never makes one in its place.
    static constexpr bool BUILT_BY_SCENE = true;

    enum class GAMESTATE { PLAYING = 0, PAUSED = 1, ENDGAME = 2 };

    static constexpr int NUM_COL = 10;
    static constexpr int VISIBLE_ROWS = 20;  // rows 0 to 19
    static constexpr int COUNTED_ROWS = 21;  // rows that can be full: 0 to 20
    static constexpr int SPAWN_X = 5;
    static constexpr int SPAWN_MIN_ROW = 19;
    static constexpr float CLEAR_DELAY = 0.4f;
    static constexpr float NEXT_DELAY = 0.2f;

    ObjectTemplate brickPrefab;
    engine::Ref<engine::Object> brickRegion;
    std::vector<engine::Ref<Brick>> bricks;
    engine::Ref<Brick> currentBrick;
    engine::Ref<engine::Text> scoreText;
    engine::Ref<engine::Text> bestText;
    engine::Ref<engine::Text> speedText;
    engine::Ref<Brick> nextBrick;
    engine::Ref<Brick> shadowBrick;
    int totalScore = 0;
    int currDiff = rules::FIRST_LEVEL;
    int goal = 0;
    int levelGoal = rules::LevelGoal(rules::FIRST_LEVEL);
    int topRow = 0;
    engine::Ref<engine::Object> panelPause;
    engine::Ref<engine::Object> panelOver;
    engine::Ref<engine::Object> panelRate;

    // What the game tells the screens around it; the scene's builder connects them.
    // `started`: a game began (after its first brick). `paused`: the pause panel was
    // opened. `ratePrompt`: the rate prompt was opened. `overShown`: the game-over
    // panel was switched on, with the final score; `ended` follows it, once the
    // game's end is logged.
    engine::Signal<> started;
    engine::Signal<> paused;
    engine::Signal<> ratePrompt;
    engine::Signal<int> overShown;  // the score
    engine::Signal<> ended;
    // `cleared`: full rows were taken out, with the points they will bring (told at
    // once, while the score follows after the clearing pause). `leveledUp`: the
    // level went up to `level`.
    engine::Signal<const std::vector<int>&, int> cleared;  // rows, points
    engine::Signal<int> leveledUp;                        // level

    [[nodiscard]] GAMESTATE gameState() const { return state_; }
    [[nodiscard]] bool IsPlaying() const { return state_ == GAMESTATE::PLAYING; }

    // What the panels ask of the game. Pause and Resume stop and restart play
    // under the pause panel; End marks the game finished once its panel is open.
    void Pause() { state_ = GAMESTATE::PAUSED; }
    void Resume() { state_ = GAMESTATE::PLAYING; }
    void End() { state_ = GAMESTATE::ENDGAME; }
    // The rate prompt holds play while it is up, and hands back the state the
    // panels under it stand for: a finished game stays finished.
    void FreezeForRate() { state_ = GAMESTATE::PAUSED; }
    void ThawAfterRate();

    // Occupancy, worked out from the list of bricks.
    [[nodiscard]] bool FindPart(engine::Vec2 position, const Brick* exceptBrick) const;
    [[nodiscard]] bool CanMove(const Brick& brick, engine::Vec2 delta) const;
    [[nodiscard]] bool CanRotate(const Brick& brick) const;

    [[nodiscard]] static float CalculateSpeed(int level);
    void SpawnABrick(int type);
    void RandomNextBrick();
    void SpawnNextBrick(float delay);
    void UpdateShadow();

    void OnBrickStopped();
    void CheckAndClear();
    [[nodiscard]] std::vector<int> GetClearRows() const;
    engine::Routine ClearRows(std::vector<int> rows);
    void RemoveBrick(Brick* brick);
    void PlaySoundWhenClear(int count);
    void AddScoreClassic(int points);

    // On-screen controls.
    void OnLeftPressDown();
    void OnLeftPressUp();
    void OnRightPressDown();
    void OnRightPressUp();
    void OnDownPressDown();
    void OnDownPressUp();
    void OnRotatePress();
    void OnMoveFlashPress();
    void OnPauseClick();

    void ShowRate();
    void ShowEndGame();

    void Dump(nlohmann::json& out) const override;

protected:
    void Start() override;
    void Update() override;

private:
    void ReadKeyboard();

    GAMESTATE state_ = GAMESTATE::PLAYING;
};

[[nodiscard]] const char* GameStateName(GameManager::GAMESTATE state);
