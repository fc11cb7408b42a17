/*
 * Exercises DataManager's static getters and setters against whichever store is active, then looks
 * into that store directly to see the keys, the values and the number of saves. Most tests use a
 * fresh in-memory store that the fixture installs and removes. The last one uses an SQLite file
 * and reopens it, to show that the setters flush by themselves. The active store is a global raw
 * pointer, so each test has to clear it before the store is destroyed.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/Prefs.h"
#include "leaderboard/data/LeaderConfig.h"
#include "player/DataManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "platform/store/SqlitePrefs.h"

using KestrelGame::DataManager;

// Failures show a record as its text.
static void PrintTo(const LeaderConfig& leader, std::ostream* out) { *out << leader.ToJson(); }

namespace {

// The fixture owns the store and lends it out as a raw pointer. TearDown runs before the members
// are destroyed, so the global pointer is cleared while the store still exists. GoogleTest builds
// a new fixture for each test, so save counts start from zero.
class DataManagerTest : public ::testing::Test {
protected:
    void SetUp() override { engine::SetActivePrefs(prefs.get()); }
    void TearDown() override { engine::SetActivePrefs(nullptr); }

    std::unique_ptr<engine::Prefs> prefs = engine::MakeMemoryPrefs();
};

LeaderConfig Leader(const char* fbId, const char* name, const char* country, int32_t score) {
    LeaderConfig leader(fbId, name, country);
    leader.Score = score;
    return leader;
}

// The getters supply defaults without storing them: a player with no coin entry has 100 coins, and
// the key is still absent afterwards. GetNumberRate is left out because calling it writes.
TEST_F(DataManagerTest, AFreshStoreReadsTheDefaultsAndReadingWritesNothing) {
    EXPECT_EQ(DataManager::GetBest(), 0);
    EXPECT_EQ(DataManager::GetCoin(), 100);
    EXPECT_TRUE(DataManager::GetHasAds());
    EXPECT_EQ(DataManager::GetFbId(), "");
    EXPECT_EQ(DataManager::GetBestLeader(), std::nullopt);
    EXPECT_EQ(DataManager::GetMeLeader(), std::nullopt);
    EXPECT_EQ(DataManager::GetHighUser(), "");
    EXPECT_FALSE(prefs->HasKey("rate_review"));
    EXPECT_EQ(prefs->SaveCount(), 0);
    for (const char* key : {"bestscore", "coin", "has_ads", "FbId", "leader_best", "leader_me", "listbest_user"})
        EXPECT_FALSE(prefs->HasKey(key)) << key;
}

TEST_F(DataManagerTest, AdsAreOnOnlyForAStoredValueAboveZero) {
    const std::pair<int, bool> cases[] = {{1, true}, {2, true}, {0, false}, {-1, false}};
    for (const auto& [stored, enabled] : cases) {
        prefs->SetInt("has_ads", stored);
        EXPECT_EQ(DataManager::GetHasAds(), enabled) << stored;
    }
}

// The first call steps from INT_MAX - 1 to INT_MAX and the second must stay there, since one more
// increment would overflow a signed int, which is undefined behaviour.
TEST_F(DataManagerTest, TheRateCounterStopsAtTheLargestInteger) {
    prefs->SetInt("rate_review", INT_MAX - 1);
    EXPECT_EQ(DataManager::GetNumberRate(), INT_MAX);
    EXPECT_EQ(DataManager::GetNumberRate(), INT_MAX);
    EXPECT_EQ(prefs->GetInt("rate_review"), INT_MAX);
}

TEST_F(DataManagerTest, SetBestOnlyRaisesAndOnlyThenFlushes) {
    DataManager::SetBest(50);
    EXPECT_EQ(prefs->GetInt("bestscore"), 50);
    EXPECT_EQ(prefs->SaveCount(), 1);

    // An equal score is not a new best either: 50 against a stored 50 must not cause another save.
    for (int notHigher : {50, 49, 0, -5}) {
        DataManager::SetBest(notHigher);
        EXPECT_EQ(DataManager::GetBest(), 50) << notHigher;
        EXPECT_EQ(prefs->SaveCount(), 1) << notHigher;
    }

    DataManager::SetBest(51);
    EXPECT_EQ(prefs->GetInt("bestscore"), 51);
    EXPECT_EQ(prefs->SaveCount(), 2);
}

// A save count of 1 after two keys have changed shows that score and replay go out together, so no
// save holds one without the other.
TEST_F(DataManagerTest, ABestIsStoredWithItsReplayInOneSave) {
    DataManager::SetBest(50, "T1JOUgE=");
    EXPECT_EQ(prefs->GetInt("bestscore"), 50);
    EXPECT_EQ(DataManager::GetBestReplay(), "T1JOUgE=");
    EXPECT_EQ(prefs->SaveCount(), 1);
    // Not a new best: neither the best nor its replay change.
    DataManager::SetBest(40, "other");
    EXPECT_EQ(DataManager::GetBestReplay(), "T1JOUgE=");
    EXPECT_EQ(prefs->SaveCount(), 1);
    // A new best without a replay at hand leaves none that would belong to the old best.
    DataManager::SetBest(60, "");
    // The key is removed rather than left alone, because the replay of 50 would not match a best
    // of 60. Removal and new score again share one save, the second in total.
    EXPECT_EQ(prefs->GetInt("bestscore"), 60);
    EXPECT_FALSE(prefs->HasKey("best_replay"));
    EXPECT_EQ(prefs->SaveCount(), 2);
}

// A missing best counts as 0, so neither 0 nor -1 is higher and the key is not even created.
TEST_F(DataManagerTest, SetBestBelowZeroOnAFreshStoreWritesNothing) {
    DataManager::SetBest(0);
    DataManager::SetBest(-1);
    EXPECT_FALSE(prefs->HasKey("bestscore"));
    EXPECT_EQ(prefs->SaveCount(), 0);
}

// GetNumberRate is a getter that writes: it adds one, saves, and returns the new count. Calling it
// just to look at the number would change it.
TEST_F(DataManagerTest, EveryGameStartedCountsOne) {
    EXPECT_EQ(DataManager::GetNumberRate(), 1);
    EXPECT_EQ(DataManager::GetNumberRate(), 2);
    EXPECT_EQ(DataManager::GetNumberRate(), 3);
    EXPECT_EQ(prefs->GetInt("rate_review"), 3);
    EXPECT_EQ(prefs->SaveCount(), 3);
}

// One row of the write test. The stored check reads the store directly rather than through
// DataManager's getter, so a setter and getter that agreed on a wrong key would still be caught.
struct Write {
    const char* name;
    std::function<void()> run;
    const char* key;
    std::function<bool(const engine::Prefs&)> stored;
};

TEST_F(DataManagerTest, EveryWriteLandsUnderItsKeyAndIsFlushedAtOnce) {
    const LeaderConfig leader = Leader("77", "Mia", "NO", 310);
    // The coin check passes 1 as the fallback so that a missing key cannot look like the stored 0.
    // The lambdas that use leader hold it by reference, so it must outlive this list.
    const std::vector<Write> writes = {
        {"SetBest", [] { DataManager::SetBest(12); }, "bestscore",
         [](const engine::Prefs& p) { return p.GetInt("bestscore") == 12; }},
        {"SetCoin", [] { DataManager::SetCoin(0); }, "coin",
         [](const engine::Prefs& p) { return p.GetInt("coin", 1) == 0; }},
        {"GetNumberRate", [] { (void)DataManager::GetNumberRate(); }, "rate_review",
         [](const engine::Prefs& p) { return p.GetInt("rate_review") == 1; }},
        {"SetFbId", [] { DataManager::SetFbId("10057"); }, "FbId",
         [](const engine::Prefs& p) { return p.GetString("FbId") == "10057"; }},
        {"SetBestLeader", [&] { DataManager::SetBestLeader(leader); }, "leader_best",
         [&](const engine::Prefs& p) { return p.GetString("leader_best") == leader.ToJson(); }},
        {"SetMeLeader", [&] { DataManager::SetMeLeader(leader); }, "leader_me",
         [&](const engine::Prefs& p) { return p.GetString("leader_me") == leader.ToJson(); }},
        {"SetHighUser", [] { DataManager::SetHighUser(R"({"Items":[]})"); }, "listbest_user",
         [](const engine::Prefs& p) { return p.GetString("listbest_user") == R"({"Items":[]})"; }},
    };
    for (const Write& write : writes) {
        // The rows share one store and its save count keeps growing, so each write is measured
        // against the count just before it.
        const int before = prefs->SaveCount();
        write.run();
        EXPECT_TRUE(write.stored(*prefs)) << write.name;
        EXPECT_EQ(prefs->SaveCount(), before + 1) << write.name;
    }
}

// The quotes in the name must survive the trip through JSON, and a score of 0 still makes a record
// rather than none. The literal fixes the stored form, including the order of its keys.
TEST_F(DataManagerTest, RecordsComeBackEqual) {
    const LeaderConfig best = Leader("1", "Top \"One\"", "KR", 99999);
    const LeaderConfig me = Leader("2", "", "", 0);
    DataManager::SetBestLeader(best);
    DataManager::SetMeLeader(me);
    EXPECT_EQ(DataManager::GetBestLeader(), best);
    EXPECT_EQ(DataManager::GetMeLeader(), me);
    EXPECT_EQ(prefs->GetString("leader_best"),
              R"({"CountryCode":"KR","FbId":"1","Score":99999,"UserName":"Top \"One\""})");
}

// The first text is not JSON at all, while the second parses but holds a string where the score
// belongs. Both read as no record, with one warning each that names the key, in the order they
// were read.
TEST_F(DataManagerTest, AnUnreadableStoredRecordIsNoRecord) {
    support::LogCapture log;
    prefs->SetString("leader_best", "{broken");
    prefs->SetString("leader_me", R"({"Score":"lots"})");
    EXPECT_EQ(DataManager::GetBestLeader(), std::nullopt);
    EXPECT_EQ(DataManager::GetMeLeader(), std::nullopt);
    const std::vector<std::string> warnings = log.Texts(engine::LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("leader_best"), std::string::npos);
    EXPECT_NE(warnings[1].find("leader_me"), std::string::npos);
}

// The folder is declared before the stores, so it is destroyed after them.
TEST(DataManagerSqliteTest, ValuesSurviveReopeningTheStore) {
    const support::TempDir dir;
    const std::string path = dir.File("prefs.db");
    const LeaderConfig me = Leader("31", "Ida", "IT", 1500);
    {
        auto store = platform::MakeSqlitePrefs(path);
        engine::SetActivePrefs(store.get());
        DataManager::SetBest(1500);
        DataManager::SetCoin(40);
        DataManager::SetFbId("31");
        DataManager::SetMeLeader(me);
        DataManager::SetHighUser(R"({"Items":[]})");
        (void)DataManager::GetNumberRate();
        (void)DataManager::GetNumberRate();
        // Clears the global pointer before the closing brace destroys the store it refers to.
        engine::SetActivePrefs(nullptr);
    }  // closed without a save of its own: the setters must have flushed
    auto store = platform::MakeSqlitePrefs(path);
    engine::SetActivePrefs(store.get());
    EXPECT_EQ(DataManager::GetBest(), 1500);
    EXPECT_EQ(DataManager::GetCoin(), 40);
    EXPECT_EQ(DataManager::GetFbId(), "31");
    EXPECT_EQ(DataManager::GetMeLeader(), me);
    EXPECT_EQ(DataManager::GetBestLeader(), std::nullopt);
    EXPECT_EQ(DataManager::GetHighUser(), R"({"Items":[]})");
    // Two games were counted before the store was closed, so this call makes the third. It must
    // stay a single call, because each one raises the count.
    EXPECT_EQ(DataManager::GetNumberRate(), 3);
    engine::SetActivePrefs(nullptr);
}

}  // namespace
