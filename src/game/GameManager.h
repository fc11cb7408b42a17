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
#include "game/Replay.h"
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
    int rowsCleared = 0;  // rows taken out in this game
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
    void Pause() { SetState(GAMESTATE::PAUSED, replay::Source::Game); }
    void Resume() { SetState(GAMESTATE::PLAYING, replay::Source::Game); }
    void End() { SetState(GAMESTATE::ENDGAME, replay::Source::Game); }
    // The rate prompt holds play while it is up, and hands back the state the
    // panels under it stand for: a finished game stays finished.
    void FreezeForRate() { SetState(GAMESTATE::PAUSED, replay::Source::Game); }
    void ThawAfterRate();

    // --- replays ---------------------------------------------------------------
    // The record of this game so far, and how it stands.
    [[nodiscard]] const replay::Recorder& Recording() const { return recorder_; }
    [[nodiscard]] replay::Outcome Outcome() const;
    // The game reached its end (ShowEndGame).
    [[nodiscard]] bool Over() const { return over_; }
    // The bytes of this game's replay as far as it has gone.
    [[nodiscard]] std::vector<uint8_t> ReplayBytes() const;
    // The replay of the last game that ended or was left in this run (empty when none).
    [[nodiscard]] static const std::vector<uint8_t>& LastReplay();
    // Plays `r` instead of the player: set before the game starts; `r` must outlive the game.
    // The game then takes its seed and its controls from the replay, reads no keys, ignores
    // the on-screen controls and the pause control, and at its end opens no game-over panel
    // (a game played back is not the player's).
    void PlayBack(const replay::Replay* r) { playback_ = r; }
    [[nodiscard]] bool PlayingBack() const { return playback_ != nullptr; }
    // Applies the replay's controls of the current frame that came in `phase`. The game's own
    // update applies those of Phase::Update; whoever runs the frames applies the others.
    void ApplyReplay(replay::Phase phase);
    // A game played back may be held between its frames (the watcher's pause): a frame run
    // while held is none of the replay's, and the game and its bricks do nothing in it. Call
    // HoldFrame before the time of each such frame, LetGo before the first frame that plays on.
    void HoldFrame() {
        held_ = true;
        ++startFrame_;
    }
    void LetGo() { held_ = false; }
    [[nodiscard]] bool Held() const { return held_; }
    // Frames after the start frame, as a replay counts them.
    [[nodiscard]] uint32_t ReplayFrame() const;
    // The game's own random draws, from the seed its replay records.
    int Draw(int min, int maxExclusive) { return draws_.Range(min, maxExclusive); }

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
    void OnDestroy() override;

private:
    void ReadKeyboard();
    // A control reached the game: recorded with its frame, phase and source.
    void Note(replay::Control control);
    // A change of state from outside the rules (panels, pause, focus), recorded.
    void SetState(GAMESTATE s, replay::Source source);
    void KeepReplay();

    GAMESTATE state_ = GAMESTATE::PLAYING;
    rules::Draws draws_;
    replay::Recorder recorder_;
    uint64_t startFrame_ = 0;
    bool over_ = false;
    bool ending_ = false;
    replay::Outcome final_;
    const replay::Replay* playback_ = nullptr;
    size_t nextEvent_ = 0;
    bool applying_ = false;  // a replay's control is being applied
    bool held_ = false;
    // Who sent the control being handled: the on-screen controls unless the keys are read.
    replay::Source source_ = replay::Source::Screen;
};

[[nodiscard]] const char* GameStateName(GameManager::GAMESTATE state);
