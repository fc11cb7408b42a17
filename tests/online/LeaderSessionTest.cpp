#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "leaderboard/data/LeaderConfig.h"
#include "sdk/DesktopSocial.h"
#include "tests/support/DbServer.h"
#include "tests/support/OnlineData.h"
#include "tests/support/FakeSocialServer.h"
#include "tests/support/Pictures.h"
#include "tests/support/RefusingProxy.h"
#include "engine/Prefs.h"
#include "platform/store/SqlitePrefs.h"
#include "tests/support/Session.h"
#include "tests/support/TempDir.h"

// Whole scripted sessions of the program: the game ends, the game-over panel's high-score
// button opens the leaderboard filled from the local database server, and the player logs in
// through the fake social network.
namespace {

using support::Session;

Session RunSession(const support::TempDir& dir, const std::string& settings, const std::string& script) {
    return support::RunSession(dir, settings, script, 3);
}

// Ends a game by dropping bricks until the well is full, then opens the leaderboard.
std::string ToLeaderboard() {
    // Sessions begin at the start-up scene; the mode panel's play button starts the game.
    std::string s = "wait 1\nclick btnPlay\nframes 5\n";
    for (int i = 0; i < 40; ++i) s += "tap Space\nframes 25\n";
    // The home screen loaded an interstitial; it comes at game over and is closed first.
    return s + "wait 3\nclick btnCloseAd\nframes 2\nclick btnHighScore\nframes 3\ndump\n";
}

std::string Settings(const std::string& db, const std::string& social) {
    return nlohmann::json{{"databaseUrl", db}, {"socialEndpoint", social}}.dump();
}

TEST(LeaderSessionTest, ThePlayerSeesTheBoardLogsInAndGetsTheOwnRow) {
    support::DbServer db;
    ASSERT_EQ(support::Wire("PUT", db.Url() + "/Leaderboard.json", support::TWO_PLAYER_BOARD).status, 200);
    support::FakeSocialServer social;
    social.pictures["1001"] = support::EncodePicture(16, 16);
    support::TempDir dir;
    const Session s = RunSession(
        dir, Settings(db.Url(), social.Root()),
        ToLeaderboard() + "click btnLogin\nframes 3\ndump\nwait 3\ndump\nclick btnCloseLeader\nframes 1\ndump\n");
    ASSERT_EQ(s.code, 0) << s.err;
    ASSERT_EQ(s.dumps.size(), 4u);

    const auto& opened = s.dumps[0];
    EXPECT_TRUE(opened["panels"]["over"]);
    const auto& board = opened["leaderboard"];
    EXPECT_FALSE(board["loading"]);
    EXPECT_TRUE(board["login"]);
    EXPECT_TRUE(board["own"].is_null());
    ASSERT_EQ(board["rows"].size(), 2u);
    EXPECT_EQ(board["rows"][0], (nlohmann::json{{"pos", 1}, {"name", "Hiro"}, {"score", "9,100"}, {"country", "JP"},
                                                 {"flagLook", "flag"}, {"picture", false}}));
    EXPECT_EQ(board["rows"][1]["name"], "Sven");
    EXPECT_EQ(opened["social"], (nlohmann::json{{"loggedIn", false}, {"code", nullptr}}));
    EXPECT_TRUE(opened["dialog"].is_null());

    EXPECT_EQ(s.dumps[1]["social"]["code"], support::FakeSocialServer::USER_CODE);

    const auto& after = s.dumps[2];
    EXPECT_EQ(after["social"], (nlohmann::json{{"loggedIn", true}, {"code", nullptr}}));
    EXPECT_FALSE(after["leaderboard"]["login"]);
    ASSERT_FALSE(after["leaderboard"]["own"].is_null());
    EXPECT_EQ(after["leaderboard"]["own"]["name"], "Ada");
    EXPECT_EQ(after["leaderboard"]["own"]["pos"], 1);
    EXPECT_EQ(after["leaderboard"]["own"]["picture"], true) << "the network's picture shows on the own row";
    const auto best = std::to_string(after["best"].get<int>());
    EXPECT_EQ(after["leaderboard"]["own"]["score"], best);
    const auto online = LeaderConfig::FromJson(support::Wire("GET", db.Url() + "/Leaderboard/1001.json").body);
    ASSERT_TRUE(online) << "the first login wrote the record";
    EXPECT_EQ(online->UserName, "Ada");
    EXPECT_EQ(after["leaderboard"]["rows"].size(), 3u);

    EXPECT_TRUE(s.dumps[3]["leaderboard"].is_null()) << "closed";
    // The token never shows in what the session printed.
    for (const auto& d : s.dumps) EXPECT_EQ(d.dump().find(support::FakeSocialServer::TOKEN), std::string::npos);
    EXPECT_EQ(s.err.find(support::FakeSocialServer::TOKEN), std::string::npos);
}

// A copy without a social network cannot log in: its board offers no LOG IN (a finger finds
// none, a script's click names no button) and says so in its place; the list still shows.
TEST(LeaderSessionTest, WithoutASocialEndpointNoLoginIsOffered) {
    support::DbServer db;
    ASSERT_EQ(support::Wire("PUT", db.Url() + "/Leaderboard.json", support::TWO_PLAYER_BOARD).status, 200);
    support::TempDir dir;
    const Session s = RunSession(dir, Settings(db.Url(), ""), ToLeaderboard());
    ASSERT_EQ(s.code, 0) << s.err;
    ASSERT_EQ(s.dumps.size(), 1u);
    const auto& board = s.dumps[0]["leaderboard"];
    EXPECT_FALSE(board["login"]);
    EXPECT_TRUE(board["own"].is_null());
    EXPECT_EQ(board["rows"].size(), 2u);
    for (const auto& c : s.dumps[0]["controls"]) EXPECT_NE(c["name"], "btnLogin");
    EXPECT_TRUE(s.dumps[0]["dialog"].is_null());

    const Session pressed = RunSession(dir, Settings(db.Url(), ""), ToLeaderboard() + "click btnLogin\n");
    EXPECT_EQ(pressed.code, 1);
    EXPECT_NE(pressed.err.find("no active button named"), std::string::npos) << pressed.err;
}

// Where the network is configured, a login it declines explains itself in the dialog, which
// waits for an answer line.
TEST(LeaderSessionTest, ADeclinedLoginExplainsInTheDialog) {
    support::DbServer db;
    support::FakeSocialServer social;
    social.outcome = support::FakeSocialServer::Outcome::Decline;
    support::TempDir dir;
    const Session s = RunSession(dir, Settings(db.Url(), social.Root()),
                                 ToLeaderboard() + "click btnLogin\nframes 3\nwait 3\ndump\nanswer positive\ndump\n");
    ASSERT_EQ(s.code, 0) << s.err;
    ASSERT_EQ(s.dumps.size(), 3u);
    EXPECT_TRUE(s.dumps[0]["leaderboard"]["login"]);
    ASSERT_FALSE(s.dumps[1]["dialog"].is_null()) << s.dumps[1].dump();
    EXPECT_EQ(s.dumps[1]["dialog"]["title"], "Message");
    EXPECT_NE(s.dumps[1]["dialog"]["message"].get<std::string>().find("declined"), std::string::npos)
        << s.dumps[1]["dialog"];
    EXPECT_TRUE(s.dumps[1]["leaderboard"]["login"]) << "the login stays offered";
    EXPECT_TRUE(s.dumps[2]["dialog"].is_null());

    // With no dialog waiting, an answer line stops the session.
    const Session late = RunSession(dir, Settings(db.Url(), ""), "frames 2\nanswer negative\n");
    EXPECT_EQ(late.code, 1);
    EXPECT_NE(late.err.find("no dialog waits"), std::string::npos);
    const Session bad = RunSession(dir, Settings(db.Url(), ""), "answer maybe\n");
    EXPECT_EQ(bad.code, 2);
}

// The first run's login finds the record online below the local best; its write is refused
// and the run ends before any acknowledgement. The next run on the same data folder sends
// the owed best at start.
TEST(LeaderSessionTest, ABestTheLastRunCouldNotDeliverIsSentAtTheNextStart) {
    support::DbServer db;
    support::FakeSocialServer social;
    LeaderConfig old("1001", "Ada", "SE");
    old.Score = 100;
    const std::string record = db.Url() + "/Leaderboard/1001.json";
    ASSERT_EQ(support::Wire("PUT", record, old.ToJson()).status, 200);
    support::RefusingProxy proxy(db.Url(), 1);
    support::TempDir dir;
    std::filesystem::create_directories(dir.File("data"));
    const std::string store = dir.File("data") + "/prefs.db";
    {
        auto prefs = platform::MakeSqlitePrefs(store);
        prefs->SetInt("bestscore", 400);
        ASSERT_TRUE(prefs->Save());
    }
    const std::string settings =
        nlohmann::json{{"databaseUrl", proxy.Url()}, {"socialEndpoint", social.Root()}, {"httpTimeoutSeconds", 2}}
            .dump();
    const Session first =
        RunSession(dir, settings, "wait 1\nclick btnModeHighScore\nframes 3\nclick btnLogin\nframes 3\nwait 3\ndump\n");
    ASSERT_EQ(first.code, 0) << first.err;
    ASSERT_EQ(first.dumps.size(), 1u);
    EXPECT_EQ(first.dumps[0]["social"]["loggedIn"], true);
    EXPECT_EQ(proxy.refused, 1);
    EXPECT_EQ(LeaderConfig::FromJson(support::Wire("GET", record).body)->Score, 100);
    EXPECT_EQ(platform::MakeSqlitePrefs(store)->GetInt("upload_owed", -1), 400);

    const Session second = RunSession(dir, nlohmann::json{{"databaseUrl", proxy.Url()}, {"httpTimeoutSeconds", 2}}.dump(),
                                      "frames 5\ndump\n");
    ASSERT_EQ(second.code, 0) << second.err;
    const auto online = LeaderConfig::FromJson(support::Wire("GET", record).body);
    ASSERT_TRUE(online);
    EXPECT_EQ(online->Score, 400);
    EXPECT_EQ(online->UserName, "Ada");
    EXPECT_FALSE(platform::MakeSqlitePrefs(store)->HasKey("upload_owed"));
    EXPECT_EQ(proxy.passedWrites, 1);
}

}  // namespace
