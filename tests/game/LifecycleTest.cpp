/*
 * Plays the headless game across its whole life: from first brick to game over and replay, and
 * from stores left by a killed process or filled with junk. Keys are queued and act only when
 * frames run, so each step of input is followed by Frames or Seconds. The store tests call Boot
 * again with a SQLite file in a temporary directory, which replaces the world and sets gm anew.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "engine/Dump.h"
#include "engine/Button.h"
#include "player/DataManager.h"
#include "sdk/Analytics.h"
#include "tests/game/GameFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "platform/store/SqlitePrefs.h"

using engine::Key;
using GS = GameManager::GAMESTATE;

class Lifecycle : public GameFixture {
protected:
    // Press and release fall in separate frames. A failed ASSERT leaves only this helper, so the
    // calling test goes on.
    void Click(const std::string& name) {
        engine::Button* b = engine->FindButton(name);
        ASSERT_TRUE(b) << "no active button " << name;
        engine->PressButton(*b);
        Frames(1);
        engine->ReleaseButton(*b, true);
        Frames(1);
    }
    engine::Text* Label(const std::string& panelChild) {
        engine::Object* o = engine->FindActive(panelChild);
        return o ? o->GetComponent<engine::Text>() : nullptr;
    }
    // Hard drops in the middle until the stack tops out.
    void TopOut() {
        // The limit of 40 bricks makes a stack that never tops out fail the caller's check instead
        // of hanging.
        for (int i = 0; i < 40 && gm->gameState() != GS::ENDGAME; ++i) {
            Press(Key::Space);
            Frames(1);
            Release(Key::Space);
            // Long enough for the 0.5 s landing delay, the 0.2 s highlight and the 0.2 s before
            // the next brick.
            Seconds(1.0);
        }
    }
};

TEST_F(Lifecycle, AWholeGameFromStartToGameOverAndReplay) {
    auto analytics = std::make_unique<sdk::RecordingAnalytics>();
    // Ownership moves to the sdk on the next line; this pointer is good only until SetAnalytics is
    // called again, so the last event is read before that.
    sdk::RecordingAnalytics* events = analytics.get();
    sdk::SetAnalytics(std::move(analytics));

    EXPECT_EQ(gm->gameState(), GS::PLAYING);
    EXPECT_EQ(gm->bestText->text, "0");
    ClearFourRowsWithABar();
    ASSERT_EQ(gm->totalScore, 80);
    TopOut();
    ASSERT_EQ(gm->gameState(), GS::ENDGAME);
    EXPECT_TRUE(gm->panelOver->ActiveSelf());
    // Still the 80 of the four-row clear, as the drops in TopOut add no points.
    EXPECT_EQ(KestrelGame::DataManager::GetBest(), 80);
    Seconds(0.3);  // the panel's opening
    EXPECT_EQ(gm->gameState(), GS::ENDGAME);
    ASSERT_FALSE(events->events.empty());
    EXPECT_EQ(events->events.back().name, "GAME_OVER");

    // Nothing moves behind the game-over panel.
    const auto well = engine->Dump()["well"];
    Press(Key::Left);
    Seconds(1.0);
    Release(Key::Left);
    EXPECT_EQ(engine->Dump()["well"], well);

    Click("btnReplay");
    Seconds(0.3);
    gm = GameManager::Instance();
    EXPECT_EQ(gm->gameState(), GS::PLAYING);
    EXPECT_EQ(gm->totalScore, 0);
    EXPECT_EQ(gm->bestText->text, "80");
    // The shadow and the preview are held outside this list, so a single entry is the new falling
    // brick in an empty well.
    EXPECT_EQ(gm->bricks.size(), 1u);
    EXPECT_EQ(events->events.back().name, "OVER_REPLAY");
    sdk::SetAnalytics(nullptr);
}

TEST_F(Lifecycle, BestScoreSurvivesTheProgramBeingKilledRightAfterItIsStored) {
    const support::TempDir dir;
    const std::string file = dir.File("prefs.db");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A fresh process: the store, the best score, and death without any shutdown.
        (void)world.release();  // the parent's engine is not ours to tear down
        // Opened after the fork, because a SQLite connection must not be carried from parent to
        // child.
        auto prefs = platform::MakeSqlitePrefs(file);
        engine::SetActivePrefs(prefs.get());
        KestrelGame::DataManager::SetBest(4321);
        // SIGKILL cannot be caught, so no destructor or exit handler runs and only what SetBest
        // has already handed to the file can survive.
        kill(getpid(), SIGKILL);
        // A normal exit would make WIFSIGNALED false in the parent and fail the test there.
        _exit(3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    Boot(platform::MakeSqlitePrefs(file));
    EXPECT_EQ(KestrelGame::DataManager::GetBest(), 4321);
    EXPECT_EQ(gm->bestText->text, "4,321");
}

TEST_F(Lifecycle, AnUnreadableStoreStartsAFreshGameAndKeepsTheFileAside) {
    const support::TempDir dir;
    const std::string file = dir.File("prefs.db");
    {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        const char junk[] = "this is no database, only bytes that look like nothing at all";
        // sizeof counts the closing zero byte: 200 rounds of 62 bytes make 12,400, well past
        // SQLite's 100-byte header.
        for (int i = 0; i < 200; ++i) std::fwrite(junk, 1, sizeof junk, f);
        std::fclose(f);
    }
    {
        const support::LogCapture log;
        Boot(platform::MakeSqlitePrefs(file));
        const auto warnings = log.Texts(engine::LogLevel::Warning);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(file), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find("prefs.db.unreadable-"), std::string::npos) << warnings[0];
        EXPECT_EQ(log.Count(engine::LogLevel::Error), 0);
    }
    EXPECT_EQ(gm->gameState(), GS::PLAYING);
    EXPECT_EQ(KestrelGame::DataManager::GetBest(), 0);
    int aside = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir.Path()))
        if (entry.path().filename().string().rfind("prefs.db.unreadable-", 0) == 0) ++aside;
    EXPECT_EQ(aside, 1);
    KestrelGame::DataManager::SetBest(10);
    // The argument is evaluated before Boot drops the old world, so the file is opened again
    // before the earlier store is torn down.
    Boot(platform::MakeSqlitePrefs(file));
    EXPECT_EQ(KestrelGame::DataManager::GetBest(), 10) << "the fresh store works";
}
