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
        // The period: a late frame now and then leaves it; three in a row are a new rate.
        if (period_ < 0.0 || std::fabs(elapsed - period_) <= 0.25 * period_) {
            period_ = period_ < 0.0 ? elapsed : period_ + 0.1 * (elapsed - period_);
            offBeat_ = 0;
        } else if (++offBeat_ >= 3) {
            period_ = elapsed;
            offBeat_ = 0;
        }
        // The period's ticks change only when it has moved by more than a tick.
        const double periodTicks = period_ * TICKS_PER_SECOND;
        if (std::fabs(periodTicks - static_cast<double>(base_)) > 1.0) base_ = std::llround(periodTicks);
        owed_ += elapsed;
        const double kept = static_cast<double>(base_) / TICKS_PER_SECOND;
        if (base_ > 0 && std::fabs(owed_ - kept) <= STEP_TOLERANCE)
            step = base_;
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
