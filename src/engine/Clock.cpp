#include "engine/Clock.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/Log.h"

namespace engine {

void Clock::Advance(double now) {
    double elapsed = now - lastNow_;
    lastNow_ = now;
    if (!(elapsed > 0.0)) elapsed = 0.0;
    // Only game time is clamped after a stall: the unscaled delta drives audio
    // bookkeeping, which must follow what the device played meanwhile.
    unscaledDeltaTime_ = static_cast<float>(elapsed);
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
