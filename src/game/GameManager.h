#pragma once
#include <string>
#include <vector>

#include "engine/Behaviour.h"
#include "engine/Ref.h"
#include "engine/Routine.h"
#include "engine/Text.h"
#include "framework/KestrelSingleton.h"
#include "game/Brick.h"

// The controller of the game screen: the well and its bricks, the game state,
// the start of a game and its end.
class GameManager final : public KestrelGame::KestrelSingleton<GameManager> {
public:
    enum class GAMESTATE { PLAYING = 0, PAUSED = 1, ENDGAME = 2 };

    static constexpr int NUM_COL = 10;
    static constexpr int VISIBLE_ROWS = 20;  // rows 0 to 19
    static constexpr int COUNTED_ROWS = 21;  // rows that can be full: 0 to 20
    static constexpr int SPAWN_X = 5;
    static constexpr int SPAWN_MIN_ROW = 19;
    static constexpr float CLEAR_DELAY = 0.4f;
    static constexpr float NEXT_DELAY = 0.2f;
    static constexpr int FIRST_LEVEL_GOAL = 10;

    ObjectTemplate brickPrefab;
    engine::Ref<engine::Object> brickRegion;
    std::vector<engine::Ref<Brick>> bricks;
    engine::Ref<Brick> currentBrick;
    engine::Ref<engine::Text> scoreText;
    engine::Ref<engine::Text> bestText;
    engine::Ref<engine::Text> speedText;
    engine::Ref<Brick> nextBrick;
    engine::Ref<Brick> shadowBrick;
    GAMESTATE gameState = GAMESTATE::PLAYING;
    int totalScore = 0;
    int currDiff = 1;
    int goal = 0;
    int levelGoal = FIRST_LEVEL_GOAL;
    int topRow = 0;
    engine::Ref<engine::Object> panelPause;
    engine::Ref<engine::Object> panelOver;
    engine::Ref<engine::Object> panelRate;

    [[nodiscard]] bool IsPlaying() const { return gameState == GAMESTATE::PLAYING; }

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
};

[[nodiscard]] const char* GameStateName(GameManager::GAMESTATE state);
