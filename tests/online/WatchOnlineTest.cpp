// Watching games from the database, against the real ornamo-db on loopback: the top player's
// card and the board's rows show a watch button only for players with a game under Replays,
// and a press fetches the game, checks it and plays it to its score; closing comes back to the
// card, or to the board where it was scrolled.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "engine/Button.h"
#include "engine/Engine.h"
#include "framework/AppSettings.h"
#include "game/GameManager.h"
#include "game/Replay.h"
#include "game/Watch.h"
#include "kit/ScrollList.h"
#include "leaderboard/ui/LeaderManager.h"
#include "leaderboard/data/FirebaseManager.h"
#include "platform/net/CurlTransport.h"
#include "player/DataManager.h"
#include "scenes/Scenes.h"
#include "sdk/NativeDialog.h"
#include "tests/game/WatchSupport.h"
#include "tests/support/DbServer.h"
#include "tests/support/GameWorld.h"
#include "tests/support/World.h"

namespace {

using nlohmann::json;
using watch::Session;
using watch::Stage;

constexpr int PLAYERS = 12;
// Ids 3001 (lowest score) to 3012 (the top); these two have a game to watch.
constexpr const char* TOP = "3012";
constexpr const char* WATCHABLE_ROW = "3005";  // the eighth row

class WatchOnline : public ::testing::Test {
protected:
    support::DbServer db;
    KestrelGame::AppSettings saved = KestrelGame::AppSettings::Current();
    std::optional<support::World> world;

    void SetUp() override {
        const std::vector<uint8_t>& bytes = support::RecordedForWatching();
        claim = support::RecordedVerdict().outcome.score;
        Session::Get().Reset();
        sdk::SetNativeDialog(std::make_unique<sdk::ScriptedDialog>());
        KestrelGame::AppSettings::Current().databaseUrl = db.Url();
        for (int i = 1; i <= PLAYERS; ++i) {
            const std::string id = std::to_string(3000 + i);
            const json record = {{"CountryCode", "SE"}, {"FbId", id}, {"Score", 100 * i}, {"UserName", "P" + id}};
            support::Wire("PUT", db.Url() + "/Leaderboard/" + id + ".json", record.dump());
        }
        for (const char* id : {TOP, WATCHABLE_ROW}) {
            const json entry = {{"CountryCode", "SE"},
                                {"Replay", replay::ToBase64(bytes)},
                                {"Score", claim},
                                {"UserName", std::string("P") + id}};
            support::Wire("PUT", db.Url() + "/Replays/" + id + ".json", entry.dump());
        }
        support::LoadArtOnce();
        world.emplace(support::Seeded(7));
        (*world)->SetTransport(platform::MakeCurlTransport(30));
        scenes::RegisterAll(**world);
        (*world)->LoadScene("HomeScene");
    }
    void TearDown() override {
        Session::Get().Reset();
        world.reset();
        sdk::SetNativeDialog(nullptr);
        KestrelGame::AppSettings::Current() = saved;
    }

    engine::Engine& E() { return **world; }
    std::string Scene() { return E().Dump()["scene"].get<std::string>(); }
    // Frames until `done`, for at most 90 s of real time (past any request's time limit).
    template <class Done>
    bool Until(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            E().RunFrame();
        }
        return true;
    }
    void Tap(const std::string& name) {
        engine::Button* b = E().FindButton(name);
        ASSERT_NE(b, nullptr) << name;
        E().PressButton(*b);
        E().ReleaseButton(*b, true);
    }
    // The scrolling list of the board on screen.
    ScrollList* List() {
        const LeaderManager* m = E().FindObjectOfType<LeaderManager>();
        engine::Object* content = m ? m->parentLeader.Get() : nullptr;
        return content && content->Parent() ? content->Parent()->GetComponent<ScrollList>() : nullptr;
    }
    json Rows() {
        const json board = E().Dump()["leaderboard"];
        return board.is_object() ? board["rows"] : json::array();
    }
    void WatchToTheEndAndClose() {
        ASSERT_TRUE(Until([] { return Session::Get().CurrentStage() == Stage::Watching; }));
        Session::Get().NextSpeed();
        Session::Get().NextSpeed();
        ASSERT_TRUE(Until([] { return Session::Get().CurrentStage() == Stage::Ended; }));
        EXPECT_EQ(Session::Get().Game()->totalScore, claim);
        EXPECT_TRUE(E().Dump()["dialog"].is_null());
        Tap("btnWatchClose");
    }

    int claim = 0;
};

TEST_F(WatchOnline, TheTopPlayersCardFetchesTheGameAndPlaysIt) {
    ASSERT_TRUE(Until([&] {
        const json top = E().Dump()["home"]["top"];
        return top.is_object() && top.value("watch", false);
    }));
    EXPECT_EQ(E().Dump()["home"]["top"]["name"], std::string("P") + TOP);
    Tap("btnWatch");
    // While it is on its way the screen says so.
    EXPECT_EQ(Session::Get().CurrentStage(), Stage::Fetching);
    EXPECT_NE(E().FindButton("btnWatchCancel"), nullptr);
    WatchToTheEndAndClose();
    ASSERT_TRUE(Until([&] { return Scene() == "HomeScene" && E().Dump()["home"]["mode"] == true; }));
    EXPECT_EQ(KestrelGame::DataManager::GetBest(), 0);
}

TEST_F(WatchOnline, OnlyRowsWithAGameShowTheButtonAndARowPlaysItsGame) {
    // Once the panel has opened and loaded (loading closes a board opened before).
    ASSERT_TRUE(Until([&] { return E().Dump()["home"]["topState"] == "shown"; }));
    Tap("btnModeHighScore");
    auto known = [&] {
        const json rows = Rows();
        if (rows.size() != PLAYERS) return false;
        for (const json& r : rows)
            if (r.value("watch", false)) return true;
        return false;
    };
    ASSERT_TRUE(Until(known));
    // Settled: the answer about every row has come.
    for (int i = 0; i < 20; ++i) E().RunFrame();
    const json rows = Rows();
    ASSERT_EQ(rows.size(), static_cast<size_t>(PLAYERS));
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string name = rows[i]["name"];
        const bool watchable = name == std::string("P") + TOP || name == std::string("P") + WATCHABLE_ROW;
        EXPECT_EQ(rows[i].value("watch", false), watchable) << name;
        EXPECT_EQ(E().FindButton("btnWatchRow" + std::to_string(i + 1)) != nullptr, watchable) << name;
    }
    // Scrolled down a little, then the eighth row's game.
    ScrollList* list = List();
    ASSERT_NE(list, nullptr);
    list->ScrollTo(150.0f);
    const float scrolled = list->Offset();
    ASSERT_GT(scrolled, 0.0f);
    Tap("btnWatchRow8");
    EXPECT_EQ(Session::Get().Watched().name, std::string("P") + WATCHABLE_ROW);
    WatchToTheEndAndClose();

    // Back on the board over the mode panel, scrolled where it was.
    ASSERT_TRUE(Until([&] { return Scene() == "HomeScene" && Rows().size() == PLAYERS; }));
    for (int i = 0; i < 20; ++i) E().RunFrame();
    list = List();
    ASSERT_NE(list, nullptr);
    EXPECT_FLOAT_EQ(list->Offset(), scrolled);
    EXPECT_EQ(E().Dump()["home"]["mode"], true);
}

TEST_F(WatchOnline, AGameOnItsWayCanBeCancelled) {
    ASSERT_TRUE(Until([&] {
        const json top = E().Dump()["home"]["top"];
        return top.is_object() && top.value("watch", false);
    }));
    Tap("btnWatch");
    Tap("btnWatchCancel");
    EXPECT_EQ(Session::Get().CurrentStage(), Stage::Idle);
    // Its answer, when it comes, starts nothing.
    for (int i = 0; i < 30; ++i) E().RunFrame();
    EXPECT_EQ(Scene(), "HomeScene");
    EXPECT_EQ(E().FindButton("btnWatchCancel"), nullptr);
    EXPECT_EQ(Session::Get().CurrentStage(), Stage::Idle);
    EXPECT_TRUE(E().Dump()["dialog"].is_null());
    EXPECT_NE(E().FindButton("btnPlay"), nullptr);
}

TEST_F(WatchOnline, AGameChangedInTheDatabaseIsRefusedWithAMessage) {
    // The top player's game is cut short in the database.
    const std::vector<uint8_t>& bytes = support::RecordedForWatching();
    const std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 9);
    const json entry = {{"CountryCode", "SE"}, {"Replay", replay::ToBase64(cut)}, {"Score", claim}, {"UserName", "x"}};
    support::Wire("PUT", db.Url() + "/Replays/" + TOP + ".json", entry.dump());
    ASSERT_TRUE(Until([&] {
        const json top = E().Dump()["home"]["top"];
        return top.is_object() && top.value("watch", false);
    }));
    Tap("btnWatch");
    ASSERT_TRUE(Until([&] { return E().Dump()["dialog"].is_object(); }));
    EXPECT_EQ(E().Dump()["dialog"]["message"], std::string(watch::COULD_NOT_PLAY) + ".\nPart of it is missing.");
    EXPECT_EQ(Scene(), "HomeScene");
    EXPECT_EQ(Session::Get().CurrentStage(), Stage::Idle);
    EXPECT_EQ(E().Dump()["home"]["mode"], true);
}

}  // namespace
