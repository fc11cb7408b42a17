#pragma once
#include <algorithm>

namespace engine {

// Which of a display's frames the game runs, for a display that calls a frame at every paint
// (a browser): on a display faster than the game's rate enough of them are passed over that
// the game runs at about its rate (every other frame at 120 Hz); at the rate or slower every
// frame runs, also when they are called unevenly, as a browser does while its GPU process is
// behind (one frame late and two a few milliseconds after it). Each frame earns the time since
// the last; a frame runs once three quarters of a step are earned and spends a step, and no
// more than two steps are kept for later.
class FramePacer {
public:
    // Whether the frame called at `now` (seconds) runs at `rate` frames a second.
    [[nodiscard]] bool Due(double now, int rate) {
        const double step = 1.0 / (rate > 0 ? rate : 60);
        if (last_ < 0.0 || now < last_) {
            last_ = now;
            earned_ = 0.0;
            return true;
        }
        earned_ += now - last_;
        last_ = now;
        if (earned_ < step * 0.75) return false;
        earned_ = std::min(earned_ - step, 2.0 * step);
        return true;
    }

private:
    double last_ = -1.0;
    double earned_ = 0.0;
};

}  // namespace engine
