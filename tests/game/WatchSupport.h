#pragma once
// A whole game recorded once for the watching tests: played by the bot in the game scene of
// an engine of its own (run before the test's own engine exists).
#include <cstdint>
#include <vector>

#include "game/GameManager.h"
#include "game/ReplayPlayer.h"
#include "scenes/Scenes.h"
#include "tests/support/GameWorld.h"
#include "tests/support/ReplayBot.h"
#include "tests/support/World.h"

namespace support {

inline std::vector<uint8_t> RecordGameForWatching(uint32_t seed, int wellPlayed) {
    LoadArtOnce();
    World w(Seeded(seed));
    scenes::RegisterAll(*w);
    w->LoadScene("GameScene");
    w->RunFrame();
    GameManager* gm = GameManager::Instance();
    ReplayBot bot;
    int bricks = 0;
    const Brick* last = nullptr;
    for (int frame = 0; frame < 60 * 60 * 20 && gm->gameState() != GameManager::GAMESTATE::ENDGAME; ++frame) {
        const Brick* cur = gm->currentBrick.Get();
        if (cur && cur != last) {
            last = cur;
            ++bricks;
        }
        if (bricks <= wellPlayed)
            bot.Step(*gm);
        else if (cur && cur->movable && !cur->flashed && gm->IsPlaying())
            gm->OnMoveFlashPress();
        w->RunFrame();
    }
    w.Frames(60);
    return GameManager::LastReplay();
}

inline const std::vector<uint8_t>& RecordedForWatching() {
    static const std::vector<uint8_t> bytes = RecordGameForWatching(23, 40);
    return bytes;
}

// How it verifies: an engine of its own too, so also before the test's.
inline const replay::Verdict& RecordedVerdict() {
    static const replay::Verdict verdict = replay::Verify(RecordedForWatching());
    return verdict;
}

}  // namespace support
