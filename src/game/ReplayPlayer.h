#pragma once
// Plays a replay again: the game's rules on a game screen of their own, with no
// window, sound or network, as fast as the machine goes. It runs an engine of
// its own, so no other engine may be running meanwhile.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/Platform.h"
#include "engine/Ref.h"

#include "game/Replay.h"

class GameManager;

namespace replay {

struct Verdict {
    bool whole = false;             // intact, and it plays to what it claims
    Refusal refusal = Refusal::None;
    std::string message;            // why it is refused
    Outcome outcome;                // what playing it gave (nothing when it could not be read)
    uint64_t frames = 0;
    double seconds = 0.0;           // of game clock
    uint32_t version = 0;           // of the rules it names
};

// Plays `r` to its last frame (or its game's end) and tells how the game ended up.
[[nodiscard]] Outcome Play(const Replay& r);
// Reads, checks and plays bytes of outside origin.
[[nodiscard]] Verdict Verify(std::span<const uint8_t> bytes);
// One line of JSON: score, level, rows, frames, seconds, version (and over).
[[nodiscard]] std::string VerdictJson(const Verdict& v);

// The steps of a replay, frame by frame: frame 0 (the start) gets none.
class StepFeed {
public:
    explicit StepFeed(const Replay& r) : r_(r) {}
    // The next frame's step; false once the replay's frames are all given (the step is then 0).
    bool Next(uint32_t& ticks, float& scale);

private:
    const Replay& r_;
    bool started_ = false;
    size_t run_ = 0;
    uint32_t used_ = 0;
};

// Plays a replay into the game scene that the engine builds in its first frame (load it before
// the first frame), on the platform it wraps
// (a window, the page, headless), for watching: the scene's game takes the replay's seed and
// controls, each frame its recorded step, and `speed` frames (1, 2 or 4) run for each picture
// shown. The player's keys and taps do not reach the game; the rest of the screen works as
// ever. `replay` must outlive the engine.
class WatchPlatform final : public engine::Platform {
public:
    WatchPlatform(std::unique_ptr<engine::Platform> inner, const Replay& replay, int speed = 1);

    [[nodiscard]] double Now() const override { return inner_->Now(); }
    [[nodiscard]] double WallClockOrigin() const override { return inner_->WallClockOrigin(); }
    bool PollEvents(engine::Engine& e, engine::Input& in) override;
    void Present(engine::Engine& e) override;
    void WaitForNextFrame(int rate) override;
    bool DriveFrames(std::function<bool()> frame) override { return inner_->DriveFrames(std::move(frame)); }
    [[nodiscard]] engine::ScreenSize Screen() const override { return inner_->Screen(); }
    [[nodiscard]] engine::AudioOutput& Audio() override { return inner_->Audio(); }
    std::unique_ptr<engine::HttpTransport> MakeTransport() override;
    bool OpenAddress(const std::string& a) override { return inner_->OpenAddress(a); }
    [[nodiscard]] bool NetworkReachable() const override { return inner_->NetworkReachable(); }
    [[nodiscard]] bool IsHeadless() const override { return inner_->IsHeadless(); }
    bool Screenshot(engine::Engine& e, const std::string& path) override { return inner_->Screenshot(e, path); }

    // The game being played back; null before its scene is built.
    [[nodiscard]] GameManager* Game() const;
    // Pictures shown so far.
    [[nodiscard]] uint64_t Pictures() const { return pictures_; }

private:
    std::unique_ptr<engine::Platform> inner_;
    const Replay& replay_;
    StepFeed steps_;
    int speed_;
    uint64_t frames_ = 0;
    uint64_t pictures_ = 0;
    engine::Ref<GameManager> game_;
};

}  // namespace replay
