#pragma once
// The record of one game from which it can be played again exactly: the rules'
// version, the seed of the game's draws, the game clock at its start, the time
// step of every frame and every control at its frame. docs/replays.md describes
// the bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace replay {

inline constexpr char MAGIC[4] = {'O', 'R', 'N', 'R'};
inline constexpr uint8_t FORMAT_VERSION = 1;
// The clock ticks of a step (the engine's Clock::TICKS_PER_SECOND).
inline constexpr int64_t TICKS_PER_SECOND = 7200;
// What a reader takes at most: larger is refused before anything is read.
inline constexpr size_t MAX_BYTES = 1024 * 1024;
// At most this many frames (more than nine hours at 60 a second), one step at most an hour:
// a replay never holds a verifier longer than that.
inline constexpr uint64_t MAX_FRAMES = 2'000'000;
inline constexpr uint32_t MAX_STEP_TICKS = 3600 * 7200;

// What reached the game. The first eight are the controls (the handlers of
// GameManager); Pause and Resume are the game held and let go on (by the pause
// control, the panels, the rate prompt or the window losing focus).
enum class Control : uint8_t {
    LeftDown,
    LeftUp,
    RightDown,
    RightUp,
    DownDown,
    DownUp,
    Rotate,
    Drop,
    Pause,
    Resume,
};
inline constexpr uint8_t CONTROL_COUNT = 10;
// Where in its frame it came: before the frame's time advanced (input events),
// in the game's own update (keys read each frame), or after the frame's
// updates (the end of a panel's animation).
enum class Phase : uint8_t { Events, Update, Late };
inline constexpr uint8_t PHASE_COUNT = 3;
// Who sent it: the keyboard, a gamepad, a touch or click on the on-screen
// controls, or the game around the well (panels, focus).
enum class Source : uint8_t { Keys, Gamepad, Screen, Game };

struct Event {
    uint32_t frame = 0;  // frames after the game's start (0: its start frame)
    Control control = Control::LeftDown;
    Phase phase = Phase::Events;
    Source source = Source::Keys;
    [[nodiscard]] bool operator==(const Event&) const = default;
};

// `frames` frames in a row, each given `ticks` of the clock at time scale `scale`.
struct StepRun {
    uint32_t frames = 0;
    uint32_t ticks = 0;
    float scale = 1.0f;
    [[nodiscard]] bool operator==(const StepRun&) const = default;
};

// How a game ended up: what a replay claims, or what playing it gave.
struct Outcome {
    int score = 0;
    int level = 1;
    int rows = 0;
    bool over = false;  // the game reached its end (not left, not cut short by the session)
    // A checksum of the final well (of a game that ended), the level's progress, the frame
    // the record ends at and the game clock's run: a replay changed anywhere that matters
    // plays to another.
    uint32_t digest = 0;
    [[nodiscard]] bool operator==(const Outcome&) const = default;
};

struct Replay {
    uint32_t rulesVersion = 0;
    uint32_t seed = 0;
    int64_t startTicks = 0;        // the game clock as the game started, in ticks
    std::vector<StepRun> steps;    // frames 1, 2, ... of the game, in order
    std::vector<Event> events;     // in the order they came
    Outcome claim;

    [[nodiscard]] uint64_t Frames() const;
    [[nodiscard]] double Seconds() const;
    [[nodiscard]] bool operator==(const Replay&) const = default;
};

// Why bytes are not a replay that can be played.
enum class Refusal { None, Cut, Altered, TooLarge, OtherVersion, NotReplay };
[[nodiscard]] const char* RefusalName(Refusal r);

struct ReadResult {
    std::optional<Replay> replay;
    Refusal refusal = Refusal::None;
    std::string message;  // what is wrong, for a person
};

[[nodiscard]] std::vector<uint8_t> Write(const Replay& r);
// Reads and checks bytes of outside origin: size first, then framing, version,
// layout, checksum and the values' bounds.
[[nodiscard]] ReadResult Read(std::span<const uint8_t> bytes);

[[nodiscard]] uint32_t Crc32(std::span<const uint8_t> bytes);
[[nodiscard]] std::string ToBase64(std::span<const uint8_t> bytes);
// Nothing when the text is not plain base64 (padding optional, no spaces).
[[nodiscard]] std::optional<std::vector<uint8_t>> FromBase64(std::string_view text);

// Keeps the record of the game being played. It reserves room when a game
// starts and grows only by doubling, so a frame allocates nothing in practice.
class Recorder {
public:
    static constexpr size_t RESERVED_RUNS = 2048;
    static constexpr size_t RESERVED_EVENTS = 8192;

    void Start(uint32_t rulesVersion, uint32_t seed, int64_t startTicks);
    [[nodiscard]] bool Started() const { return started_; }
    // One more frame, with its step and the time scale it was given with.
    void Step(int64_t ticks, float scale);
    // Frames recorded after the start frame.
    [[nodiscard]] uint32_t Frame() const { return frames_; }
    void Add(const Event& e);
    void SetOutcome(const Outcome& o) { replay_.claim = o; }
    [[nodiscard]] const Replay& Current() const { return replay_; }

private:
    Replay replay_;
    uint32_t frames_ = 0;
    bool started_ = false;
};

}  // namespace replay
