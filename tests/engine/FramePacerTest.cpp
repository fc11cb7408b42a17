// Which of a display's paints run a game frame: about the game's rate on a faster display,
// every paint at the rate or slower, however unevenly the paints are called.
#include <gtest/gtest.h>

#include <vector>

#include "engine/FramePacer.h"

namespace {

// The frames that run of paints `gaps` (milliseconds apart) repeated for ten seconds.
int FramesRun(const std::vector<double>& gaps, int rate = 60) {
    engine::FramePacer pacer;
    double now = 100.0;
    int run = pacer.Due(now, rate) ? 1 : 0;
    for (double t = 0.0; t < 10000.0;)
        for (double gap : gaps) {
            t += gap;
            now += gap / 1000.0;
            if (pacer.Due(now, rate)) ++run;
        }
    return run;
}

TEST(FramePacerTest, RunsAboutTheGamesRateOnAnyDisplay) {
    const struct {
        const char* display;
        std::vector<double> gaps;
        int least, most;  // frames run in ten seconds
    } cases[] = {
        {"60 Hz", {1000.0 / 60}, 600, 602},
        {"120 Hz: every other paint", {1000.0 / 120}, 599, 602},
        {"144 Hz", {1000.0 / 144}, 580, 620},
        {"90 Hz", {1000.0 / 90}, 580, 620},
        {"30 Hz: every paint", {1000.0 / 30}, 300, 302},
        // A browser whose GPU process is behind: one paint late, the next soon after it.
        {"60 Hz called unevenly", {30.0, 3.3}, 590, 602},
        {"60 Hz, a paint late and two close behind it", {40.0, 5.0, 5.0}, 590, 602},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        const int run = FramesRun(c.gaps);
        EXPECT_GE(run, c.least);
        EXPECT_LE(run, c.most);
    }
}

TEST(FramePacerTest, ALongPauseSavesNoBurstOfFrames) {
    engine::FramePacer pacer;
    EXPECT_TRUE(pacer.Due(1.0, 60));
    // The page was hidden for a minute: the first paint back runs, then the rate holds.
    EXPECT_TRUE(pacer.Due(61.0, 60));
    int run = 0;
    for (int i = 1; i <= 20; ++i)
        if (pacer.Due(61.0 + i * 0.002, 60)) ++run;
    EXPECT_LE(run, 4) << "20 paints 2 ms apart after the pause, 40 ms: two frames and two to catch up at most";
}

TEST(FramePacerTest, AClockThatGoesBackStartsAgain) {
    engine::FramePacer pacer;
    EXPECT_TRUE(pacer.Due(5.0, 60));
    EXPECT_TRUE(pacer.Due(1.0, 60));
    EXPECT_FALSE(pacer.Due(1.001, 60));
    EXPECT_TRUE(pacer.Due(1.0 + 1.0 / 60, 60));
    // No rate given: 60.
    EXPECT_FALSE(pacer.Due(1.0 + 1.0 / 60 + 0.001, 0));
}

}  // namespace
