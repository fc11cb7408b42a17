// Playing a replay again: a game of ten minutes at 60 frames a second, played by the test
// bot with pauses, verified as `ornamo --verify` does. The budget is 1.2 s a game.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "GameScreen.h"
#include "engine/Engine.h"
#include "game/GameManager.h"
#include "game/Replay.h"
#include "game/ReplayPlayer.h"
#include "tests/support/ReplayBot.h"

namespace {

constexpr int TEN_MINUTES = 10 * 60 * 60;

struct TenMinutes {
    std::vector<uint8_t> bytes;
    int played = 0;  // frames the game lasted
};

// Ten minutes of play (the bot seldom loses; a game it loses is followed by another, and
// the longest is kept).
const TenMinutes& Game() {
    static const TenMinutes made = [] {
        TenMinutes best;
        auto e = StartGameScreen();
        e->RunFrame();
        // A game the bot loses is followed by another (its draws from the next seed), and
        // the longest is kept.
        for (int game = 0; game < 20 && best.played < TEN_MINUTES; ++game) {
            GameManager* gm = GameManager::Instance();
            support::ReplayBot bot;
            int frame = 0;
            for (; frame < TEN_MINUTES && !gm->Over(); ++frame) {
                // A pause of a second every minute, as a player takes.
                if (frame % 3600 == 1800) gm->Pause();
                if (frame % 3600 == 1860) gm->Resume();
                bot.Step(*gm);
                e->RunFrame();
            }
            if (frame > best.played) {
                best.played = frame;
                best.bytes = gm->ReplayBytes();
            }
            // The next start is not one at which the rate prompt holds the game.
            e->GetPrefs().SetInt("rate_review", 1);
            e->LoadScene("GameScene");
            e->RunFrame();
        }
        return best;
    }();
    return made;
}

void BM_VerifyTenMinuteGame(benchmark::State& state) {
    const TenMinutes& g = Game();
    replay::Verdict v;
    for (auto _ : state) {
        v = replay::Verify(g.bytes);
        benchmark::DoNotOptimize(v);
    }
    if (!v.whole) state.SkipWithError(v.message.c_str());
    state.counters["frames"] = static_cast<double>(v.frames);
    state.counters["minutes"] = v.seconds / 60.0;
    state.counters["bytes"] = static_cast<double>(g.bytes.size());
    state.counters["score"] = v.outcome.score;
    state.counters["level"] = v.outcome.level;
}
BENCHMARK(BM_VerifyTenMinuteGame)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadReplay(benchmark::State& state) {
    const TenMinutes& g = Game();
    for (auto _ : state) benchmark::DoNotOptimize(replay::Read(g.bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g.bytes.size()));
}
BENCHMARK(BM_ReadReplay);

}  // namespace
