/*
 * Runs the whole program from a text script and checks the JSON dumps it leaves behind. WholeFlow
 * builds the script, RunProgram runs it with its own directory and database address, and
 * ExpectWholeFlow checks what must hold both offline and online. Dumps are found by position, so a
 * dump command put into the middle of the script shifts every later index in the checks. The two
 * tests of the whole flow then add what differs between them: the top player's card and the
 * promotion tiles.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/DbServer.h"
#include "tests/support/OnlineData.h"
#include "tests/support/Session.h"
#include "tests/support/TempDir.h"

// The whole flow of the program as a player goes through it, from launch to exit,
// against the local database server and offline.
namespace {

using support::Session;

Session RunProgram(const support::TempDir& dir, const std::string& databaseUrl, const std::string& script) {
    return support::RunSession(dir, nlohmann::json{{"databaseUrl", databaseUrl}}.dump(), script, 5);
}

// Home, the board over the mode panel, home, the shop, play, pause, the rate prompt,
// a lost game, back home, exit. One dump at every stop.
std::string WholeFlow() {
    // The number at the end of each line is the index of its dump in Session::dumps. The waits
    // before a dump let a panel finish its animation.
    std::string s =
        "wait 1\ndump\n"                                                       // 0 the mode panel opened by itself
        "click btnModeHighScore\nwait 1\ndump\n"                               // 1 the board
        "click btnCloseLeader\nframes 2\nclick btnModeHome\nframes 2\ndump\n"  // 2 the home screen
        "click btnShop\nwait 0.5\ndump\n"                                      // 3 the shop
        "click btnCloseShop\nwait 0.5\nclick btnShowMode\nwait 1\ndump\n"      // 4 the panel again
        "click btnPlay\nframes 5\ndump\n"                                      // 5 a game
        "click btnPause\nwait 0.5\nclick btnRate\nframes 2\ndump\n"            // 6 the rate prompt over the pause
        "click star5\nframes 1\nclick btnSend\nframes 2\nclick btnContinue\nwait 0.5\ndump\n";  // 7 playing
    // The taps move no brick sideways and leave 25 frames between two of them, 1000 frames in all.
    // They must be enough to lose the game, since dump 8 expects ENDGAME and the clicks after it
    // need the end screen.
    for (int i = 0; i < 40; ++i) s += "tap Space\nframes 25\n";
    s += "wait 1\ndump\n";                                                       // 8 game over, the interstitial
    s += "wait 3\nclick btnCloseAd\nframes 2\nclick btnHome\nwait 1.5\ndump\n";  // 9 home again
    s += "click btnExit\nframes 1\ndump\n";                                      // never: the session ends at exit
    return s;
}

// An ASSERT here leaves only this function, so a caller must ask HasFatalFailure() before it
// indexes the dumps itself.
void ExpectWholeFlow(const Session& s) {
    ASSERT_EQ(s.code, 0) << s.err;
    // The script holds eleven dump commands; the last comes after btnExit and must leave nothing.
    // The count also guards every index below.
    ASSERT_EQ(s.dumps.size(), 10u) << s.err;
    const std::vector<std::string> scenes{"HomeScene", "HomeScene", "HomeScene", "HomeScene", "HomeScene",
                                          "GameScene", "GameScene", "GameScene", "GameScene", "HomeScene"};
    for (size_t i = 0; i < scenes.size(); ++i) EXPECT_EQ(s.dumps[i]["scene"], scenes[i]) << i;
    EXPECT_TRUE(s.dumps[0]["home"]["mode"]);
    EXPECT_EQ(s.dumps[0]["music"], nlohmann::json::array({"background"}));
    EXPECT_FALSE(s.dumps[1]["leaderboard"].is_null());
    EXPECT_TRUE(s.dumps[1]["home"]["mode"]);
    EXPECT_FALSE(s.dumps[2]["home"]["mode"]);
    EXPECT_TRUE(s.dumps[3]["shop"]);
    EXPECT_TRUE(s.dumps[4]["home"]["mode"]);
    EXPECT_TRUE(s.dumps[5]["home"].is_null());
    EXPECT_EQ(s.dumps[5]["state"], "PLAYING");
    EXPECT_TRUE(s.dumps[6]["panels"]["rate"]);
    EXPECT_EQ(s.dumps[7]["state"], "PLAYING");
    EXPECT_FALSE(s.dumps[7]["panels"]["rate"]);
    EXPECT_EQ(s.dumps[8]["state"], "ENDGAME");
    EXPECT_TRUE(s.dumps[8]["panels"]["over"]);
    EXPECT_TRUE(s.dumps[9]["home"]["mode"]) << "leaving the game opens the panel again";
}

TEST(HomeSessionTest, OfflineTheWholeFlowHasNoDeadEnd) {
    support::TempDir dir;
    const Session s = RunProgram(dir, "", WholeFlow());
    ExpectWholeFlow(s);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(s.dumps[0]["home"]["top"].is_null()) << "nothing stored yet";
    for (auto& t : s.dumps[0]["home"]["tiles"]) EXPECT_FALSE(t["shown"]) << "no promotion offline";
}

TEST(HomeSessionTest, WithTheDatabaseTheCardShowsTheTopPlayerAndTheTilesTheOtherGames) {
    support::DbServer db;
    // Board and configuration are stored before the launch, because dump 0 already expects both on
    // the home screen.
    ASSERT_EQ(support::Wire("PUT", db.Url() + "/Leaderboard.json", support::TWO_PLAYER_BOARD).status, 200);
    const nlohmann::json config = support::ReleaseConfig([](const std::string&) { return ""; });
    ASSERT_EQ(support::Wire("PUT", db.Url() + "/Config.json", config.dump()).status, 200);
    support::TempDir dir;
    const Session s = RunProgram(dir, db.Url(), WholeFlow());
    ExpectWholeFlow(s);
    if (HasFatalFailure()) return;
    const nlohmann::json hiro = {
        {"name", "Hiro"}, {"score", "Score: 9,100"}, {"country", "JP"}, {"countryName", "Japan"}, {"flag", true},
        {"flagLook", "flag"}};
    EXPECT_EQ(s.dumps[0]["home"]["top"], hiro);
    EXPECT_EQ(s.dumps[9]["home"]["top"], hiro);
    // These are the stops where the mode panel is open with nothing over it. Three tiles share two
    // games, so the first game comes again in the third tile.
    for (const size_t at : {size_t{0}, size_t{4}, size_t{9}}) {
        const auto& tiles = s.dumps[at]["home"]["tiles"];
        ASSERT_EQ(tiles.size(), 3u);
        for (auto& t : tiles) EXPECT_TRUE(t["shown"]) << at;
        EXPECT_EQ(tiles[0]["appPackage"], tiles[2]["appPackage"]);
        EXPECT_NE(tiles[0]["appPackage"], tiles[1]["appPackage"]);
        for (auto& t : tiles) EXPECT_NE(t["appPackage"], "com.kestrel.ornamo");
    }
    for (auto& t : s.dumps[2]["home"]["tiles"]) EXPECT_FALSE(t["shown"]) << "hidden with the panel";
    EXPECT_EQ(s.dumps[1]["leaderboard"]["rows"].size(), 2u);
}

TEST(HomeSessionTest, ExitEndsTheSessionWithCodeZero) {
    support::TempDir dir;
    // The mode panel is closed first, then the home screen's exit button is clicked. Two dump
    // commands follow it, and neither may produce anything.
    const Session s =
        RunProgram(dir, "", "wait 1\nclick btnModeHome\nframes 1\nclick btnExit\nframes 1\ndump\nframes 5\ndump\n");
    EXPECT_EQ(s.code, 0) << s.err;
    EXPECT_TRUE(s.dumps.empty()) << "nothing runs after exit";
}

}  // namespace
