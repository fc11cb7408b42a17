#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "engine/Engine.h"
#include "engine/Prefs.h"
#include "platform/headless/HeadlessPlatform.h"
#include "framework/AppSettings.h"
#include "game/GameManager.h"
#include "leaderboard/data/LeaderConfig.h"
#include "player/DataManager.h"
#include "sdk/Analytics.h"
#include "tests/support/GameWorld.h"
#include "tests/support/DbServer.h"
#include "tests/support/RefusingProxy.h"
#include "tests/support/World.h"
#include "game/GameManager.h"
#include "screens/over/OverManager.h"

namespace {

// A whole game scene whose game ends, with the database setting pointed at the local server.
class OverUpload : public ::testing::Test {
protected:
    support::DbServer server;
    std::unique_ptr<engine::Engine> engine;
    KestrelGame::AppSettings saved = KestrelGame::AppSettings::Current();

    void TearDown() override {
        engine.reset();
        sdk::SetAnalytics(nullptr);
        KestrelGame::AppSettings::Current() = saved;
    }

    void Boot(int best, const std::string& fbId, std::optional<LeaderConfig> me, std::string url = {}) {
        KestrelGame::AppSettings::Current().databaseUrl = url.empty() ? server.Url() : url;
        KestrelGame::AppSettings::Current().leaderboardTable = "Leaderboard";
        // The world's short time limit: a server that never answers fails the test in seconds.
        engine = support::StartGame("GameScene", support::Seeded(7)).engine;
        engine::Prefs& prefs = engine::ActivePrefs();
        prefs.SetInt("bestscore", best);
        prefs.SetString("FbId", fbId);
        if (me) prefs.SetString("leader_me", me->ToJson());
        engine->RunFrame();
    }

    void EndGame(int score) {
        GameManager* gm = GameManager::Instance();
        gm->totalScore = score;
        gm->ShowEndGame();
    }

    // What the server holds under the node, after letting frames run for up to `seconds`
    // or until it holds something.
    std::string Stored(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        std::string body;
        do {
            engine->RunFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            body = support::Wire("GET", server.Url() + "/Leaderboard.json").body;
        } while (body == "null" && std::chrono::steady_clock::now() < end);
        return body;
    }
};

LeaderConfig Me(int score) {
    LeaderConfig me("1029384756", "Ann", "SE");
    me.Score = score;
    return me;
}

TEST_F(OverUpload, ANewBestOfASignedInPlayerIsWritten) {
    Boot(100, "1029384756", Me(100));
    EndGame(250);
    LeaderConfig sent = Me(250);
    EXPECT_EQ(Stored(90), std::string(R"({"1029384756":)") + sent.ToJson() + "}");
    EXPECT_EQ(KestrelGame::DataManager::GetBest(), 250);
    EXPECT_EQ(KestrelGame::DataManager::GetMeLeader(), Me(100)) << "the stored own record is not rewritten here";
}

TEST_F(OverUpload, NothingIsSentWithoutANewBestOrASignIn) {
    struct Case {
        const char* name;
        int best;
        std::string fbId;
        std::optional<LeaderConfig> me;
        int score;
    };
    const Case cases[] = {
        {"equal to the best", 300, "1029384756", Me(300), 300},
        {"below the best", 300, "1029384756", Me(300), 20},
        {"never signed in", 0, "", std::nullopt, 500},
        {"an own record but no social id", 0, "", Me(10), 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Boot(c.best, c.fbId, c.me);
        EndGame(c.score);
        EXPECT_EQ(Stored(0.3), "null");
        TearDown();
    }
}

// A new best whose write the database refused stays owed, and goes out again at the next
// game over and when a leaderboard opens, carrying the highest best known by then.
TEST_F(OverUpload, ARefusedNewBestIsSentAgainAtTheNextRetryPoint) {
    enum class Retry { NextGameOver, LeaderboardOpens };
    for (Retry retry : {Retry::NextGameOver, Retry::LeaderboardOpens}) {
        SCOPED_TRACE(static_cast<int>(retry));
        support::Wire("PUT", server.Url() + "/Leaderboard.json", "null");
        support::RefusingProxy proxy(server.Url(), 1);
        Boot(100, "1029384756", Me(100), proxy.Url());
        EndGame(250);
        for (int i = 0; i < 5; ++i) engine->RunFrame();
        EXPECT_EQ(proxy.refused, 1);
        EXPECT_EQ(Stored(0.2), "null");
        EXPECT_EQ(KestrelGame::DataManager::GetOwedUpload(), 250) << "owed until acknowledged";

        // Another copy of the game raised the best meanwhile.
        engine::ActivePrefs().RaiseInt("bestscore", 260);
        if (retry == Retry::NextGameOver) {
            engine->LoadScene("GameScene");
            engine->RunFrame();
            EndGame(10);  // no new best: the debt alone goes out
        } else {
            OverManager::Instance()->HighScoreClick();
        }
        EXPECT_EQ(Stored(90), std::string(R"({"1029384756":)") + Me(260).ToJson() + "}");
        for (int i = 0; i < 3; ++i) engine->RunFrame();
        EXPECT_EQ(KestrelGame::DataManager::GetOwedUpload(), std::nullopt) << "settled by the acknowledgement";
        EXPECT_EQ(proxy.passedWrites, 1);
        TearDown();
    }
}

// Nothing owed and nothing to write: a game over with the upload delivered sends nothing more.
TEST_F(OverUpload, ADeliveredBestIsNotSentAgain) {
    support::RefusingProxy proxy(server.Url(), 0);
    Boot(100, "1029384756", Me(100), proxy.Url());
    EndGame(250);
    EXPECT_NE(Stored(90), "null");
    for (int i = 0; i < 3; ++i) engine->RunFrame();
    engine->LoadScene("GameScene");
    engine->RunFrame();
    EndGame(20);
    for (int i = 0; i < 5; ++i) engine->RunFrame();
    EXPECT_EQ(proxy.passedWrites, 1);
    TearDown();  // before the proxy goes: no connection of the engine outlives it
}

}  // namespace
