#pragma once
#include <cstdint>

namespace engine {

// Frame time from one time source: scaled and unscaled deltas, scaled time
// since the start, the frame count.
//
// Time passes in whole ticks of 1/7200 s, a unit in which the common frame
// rates (24, 30, 48, 50, 60, 72, 75, 90, 100, 120, 144, 240 a second) are whole
// numbers. The clock follows the source's frame period (a running average that
// single late frames do not move) and gives that period, in whole ticks, as
// the step of every frame whose time stays within STEP_TOLERANCE of it: the
// small jitter of a display's refresh is carried over, not passed on, and the
// steps of a steady display are all alike (which keeps a replay's record of
// them short). A frame the source leaves further behind (a dropped frame, the
// drift of a period that is no whole number of ticks) gets what the source
// says. The time given never drifts from the source by more than
// STEP_TOLERANCE.
class Clock {
public:
    static constexpr float MAX_DELTA = 1.0f / 3.0f;
    static constexpr int64_t TICKS_PER_SECOND = 7200;
    static constexpr double STEP_TOLERANCE = 0.002;

    explicit Clock(double now) : lastNow_(now) {}

    // Reads the time source at the start of a frame.
    void Advance(double now);
    void CountFrame() { ++frame_; }
    // The next Advance gives exactly `ticks` (a replay's recorded step), whatever the source says.
    void ForceNextStep(int64_t ticks) { forced_ = ticks < 0 ? 0 : ticks; }

    [[nodiscard]] float DeltaTime() const { return deltaTime_; }
    [[nodiscard]] float UnscaledDeltaTime() const { return unscaledDeltaTime_; }
    [[nodiscard]] float TimeScale() const { return timeScale_; }
    // Refuses NaN, infinities and negative scales (logged); false then.
    bool SetTimeScale(float scale);
    [[nodiscard]] double Time() const { return time_; }
    [[nodiscard]] uint64_t FrameCount() const { return frame_; }
    // The last step in ticks, the time scale it was given with, and all ticks given so far.
    [[nodiscard]] int64_t StepTicks() const { return stepTicks_; }
    [[nodiscard]] float StepScale() const { return stepScale_; }
    [[nodiscard]] int64_t Ticks() const { return ticks_; }

private:
    double lastNow_;
    double owed_ = 0.0;    // time the source has given and the steps have not yet
    double period_ = -1.0;  // the source's frame period, averaged; below 0: not yet known
    int offBeat_ = 0;       // frames in a row far from the period
    int64_t base_ = 0;      // the period in ticks, as steps give it
    int64_t forced_ = -1;
    int64_t stepTicks_ = 0;
    int64_t ticks_ = 0;
    float stepScale_ = 1.0f;
    float deltaTime_ = 0.0f;
    float unscaledDeltaTime_ = 0.0f;
    float timeScale_ = 1.0f;
    double time_ = 0.0;
    uint64_t frame_ = 0;
};

}  // namespace engine
