#pragma once
#include <cstdint>

namespace engine {

// Frame time from one time source: scaled and unscaled deltas, scaled time
// since the start, the frame count.
class Clock {
public:
    static constexpr float MAX_DELTA = 1.0f / 3.0f;

    explicit Clock(double now) : lastNow_(now) {}

    // Reads the time source at the start of a frame.
    void Advance(double now);
    void CountFrame() { ++frame_; }

    [[nodiscard]] float DeltaTime() const { return deltaTime_; }
    [[nodiscard]] float UnscaledDeltaTime() const { return unscaledDeltaTime_; }
    [[nodiscard]] float TimeScale() const { return timeScale_; }
    // Refuses NaN, infinities and negative scales (logged); false then.
    bool SetTimeScale(float scale);
    [[nodiscard]] double Time() const { return time_; }
    [[nodiscard]] uint64_t FrameCount() const { return frame_; }

private:
    double lastNow_;
    float deltaTime_ = 0.0f;
    float unscaledDeltaTime_ = 0.0f;
    float timeScale_ = 1.0f;
    double time_ = 0.0;
    uint64_t frame_ = 0;
};

}  // namespace engine
