#include "engine/Clock.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/Log.h"

namespace engine {

void Clock::Advance(double now) {
    double elapsed = now - lastNow_;
    lastNow_ = now;
    if (!(elapsed > 0.0) || !std::isfinite(elapsed)) elapsed = 0.0;
    int64_t step;
    if (forced_ >= 0) {
        step = forced_;
        forced_ = -1;
        owed_ = 0.0;
    } else {
        owed_ += elapsed;
        const double kept = static_cast<double>(stepTicks_) / TICKS_PER_SECOND;
        if (stepTicks_ > 0 && std::fabs(owed_ - kept) <= STEP_TOLERANCE)
            step = stepTicks_;
        else
            step = std::max<int64_t>(0, std::llround(owed_ * TICKS_PER_SECOND));
        owed_ -= static_cast<double>(step) / TICKS_PER_SECOND;
    }
    stepTicks_ = step;
    ticks_ += step;
    stepScale_ = timeScale_;
    // Only game time is clamped after a stall: the unscaled delta drives audio
    // bookkeeping, which must follow what the device played meanwhile.
    unscaledDeltaTime_ = static_cast<float>(static_cast<double>(step) / TICKS_PER_SECOND);
    deltaTime_ = std::min(unscaledDeltaTime_ * timeScale_, MAX_DELTA);
    time_ += deltaTime_;
}

bool Clock::SetTimeScale(float scale) {
    if (!std::isfinite(scale) || scale < 0.0f) {
        Log::Error("time scale refused (it must be a finite number of at least 0): " + std::to_string(scale));
        return false;
    }
    timeScale_ = scale;
    return true;
}

}  // namespace engine
