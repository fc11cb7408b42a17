#pragma once
// Watching a player's game: the replay of a best game (another player's from the database, or
// the player's own from the player's data) played back on the game screen, with the game's
// own pictures and sounds, at 1x, 2x or 4x, with a pause and a close.
//
// Before a replay is shown it is read strictly and played through unseen and unheard (a few
// thousand frames a picture, under a cover): only a replay that plays to what it claims is
// shown. The game shown is then played again from its start. Watching touches none of the
// player's data: a game played back stores no best, owes no upload, counts no start, opens no
// rate prompt, no game-over panel and no advertisement, and keeps no replay of its own.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Object.h"
#include "engine/Ref.h"
#include "game/Replay.h"
#include "game/ReplayPlayer.h"

class GameManager;

namespace watch {

// The scene a game is watched in.
inline constexpr const char* SCENE = "WatchScene";
// What the player reads when a game cannot be watched (the reason follows it).
inline constexpr const char* COULD_NOT_PLAY = "This game could not be played back";
inline constexpr const char* TITLE = "Message";
// The longest text of a replay taken: the base64 of the largest replay a reader takes.
inline constexpr size_t MAX_REPLAY_TEXT = (replay::MAX_BYTES + 2) / 3 * 4;
// The longest answer taken for one replay's entry (its text and a few short members).
inline constexpr size_t MAX_ENTRY_BYTES = MAX_REPLAY_TEXT + 4096;
// Frames played through unseen for one picture while a replay is checked.
inline constexpr int CHECK_FRAMES_PER_PICTURE = 2000;

// Where a game was opened for watching, to come back to.
enum class Opener {
    ModePanel,  // the top player's card of the mode panel
    ModeBoard,  // a row of the mode panel's board
    HomeBoard,  // a row of the home screen's own board
};
[[nodiscard]] const char* OpenerName(Opener o);

struct Request {
    std::string id;    // the player's social id: the key of their entry under Replays
    std::string name;  // the player's name, shown while watching
    bool own = false;  // the player's own best, from the player's data (offline)
    Opener opener = Opener::ModePanel;
    float scroll = 0.0f;  // where the board was scrolled
};

enum class Stage {
    Idle,      // nothing watched
    Fetching,  // the replay is on its way
    Checking,  // played through unseen
    Watching,  // played on screen
    Ended,     // its last frame was shown; the screen stays until closed
};
[[nodiscard]] const char* StageName(Stage s);

// Why a replay's entry from the database gives no replay bytes (empty: it gives them).
// Bounded: an oversize answer or text is refused before it is parsed or decoded.
[[nodiscard]] std::string EntryReplay(std::string_view answer, std::vector<uint8_t>& bytes);
// The reason for the player, in a player's words.
[[nodiscard]] std::string RefusalWords(replay::Refusal r);

// The one watch of the program. It drives the engine's frames while a game is checked or
// watched (engine::FrameDriver), and is told by the watch scene's builder of the game it built.
class Session final : public engine::FrameDriver {
public:
    static Session& Get();

    // Starts a watch: fetches the entry (or takes the player's own best), reads it, checks it,
    // then shows it. A watch already running is left as it is.
    void Open(const Request& request);
    // Takes bytes at hand (the own best, or a test's): read, checked, then shown.
    void OpenBytes(const Request& request, std::vector<uint8_t> bytes);
    // Back where the watch was opened.
    void Close();
    void TogglePause();
    // 1x, 2x, 4x, then 1x again.
    void NextSpeed();

    [[nodiscard]] Stage CurrentStage() const { return stage_; }
    [[nodiscard]] int Speed() const { return speed_; }
    [[nodiscard]] bool Paused() const { return paused_; }
    [[nodiscard]] const Request& Watched() const { return request_; }
    [[nodiscard]] const replay::Replay* Replay() const { return replay_ ? &*replay_ : nullptr; }
    [[nodiscard]] GameManager* Game() const;
    // Frames of the replay played in the scene now (0: its start frame).
    [[nodiscard]] uint64_t Frame() const { return frame_; }
    // Pictures shown of the game being watched.
    [[nodiscard]] uint64_t Pictures() const { return pictures_; }

    // The watch scene's builder: the replay to play (null when no watch asked for the scene),
    // and the game it built for it.
    void SceneBuilt(GameManager* gm);

    // Taken once by the screen that comes back: where to return, and what to tell the player
    // (empty: nothing went wrong).
    [[nodiscard]] std::optional<Request> TakeReturn();
    [[nodiscard]] std::string TakeMessage();

    // engine::FrameDriver
    void BeforeTime(engine::Engine& e) override;
    void AfterFrame(engine::Engine& e) override;
    bool ShowPicture(engine::Engine& e) override;

    // Ends every watch at once, with no return (a test between its engines).
    void Reset();

private:
    void Refuse(const std::string& why);
    void Leave();
    void LoadBetweenFrames(const char* scene);
    void HideFetching();

    Stage stage_ = Stage::Idle;
    Request request_;
    std::optional<replay::Replay> replay_;
    std::optional<replay::StepFeed> feed_;
    engine::Ref<GameManager> game_;
    int speed_ = 1;
    bool paused_ = false;
    uint64_t frame_ = 0;
    uint64_t pictures_ = 0;
    int run_ = 0;  // frames run for the picture to come
    bool built_ = false;  // the scene for this stage is built
    bool held_ = false;   // the frame running is held (paused, or the end on screen)
    const char* load_ = nullptr;  // the scene to load once the frame's work is done
    std::optional<Request> return_;
    std::string message_;
    engine::Ref<engine::Object> loading_;  // shown while the game is on its way
};

}  // namespace watch
