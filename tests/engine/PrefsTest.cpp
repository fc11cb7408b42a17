/*
 * Holds the memory store and the SQLite store to the same behaviour, through the engine::Prefs
 * interface alone. Each parameterised test builds its store with the factory from its parameter
 * and then checks typed reads with defaults, the count of saves, or the rules of raising, adding
 * and settling. A separate test covers which store ActivePrefs hands out as the active one is set
 * and cleared.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>

#include "engine/Prefs.h"
#include "platform/store/SqlitePrefs.h"
#include "tests/support/TempDir.h"

namespace {

using support::TempDir;

// ---- behaviour shared by both stores ----

using Factory = std::function<std::unique_ptr<engine::Prefs>(const TempDir&)>;

// The name ends up in the test's name, so it must consist of characters GoogleTest accepts there,
// such as letters and digits.
struct StoreKind {
    const char* name;
    Factory make;
};

// GoogleTest builds a new fixture for each test, so no test sees another's files. A store made in
// the test body is destroyed before dir is.
class AnyStoreTest : public ::testing::TestWithParam<StoreKind> {
protected:
    TempDir dir;
};

TEST_P(AnyStoreTest, TypedValuesRoundTripAndAbsentKeysGiveDefaults) {
    auto prefs = GetParam().make(dir);
    EXPECT_FALSE(prefs->HasKey("n"));
    EXPECT_EQ(prefs->GetInt("n"), 0);
    EXPECT_EQ(prefs->GetInt("n", 7), 7);
    EXPECT_EQ(prefs->GetFloat("f", 2.5f), 2.5f);
    EXPECT_EQ(prefs->GetString("s"), "");
    EXPECT_EQ(prefs->GetString("s", "fallback"), "fallback");

    prefs->SetInt("n", -42);
    prefs->SetFloat("f", 0.125f);
    prefs->SetString("s", "text");
    EXPECT_TRUE(prefs->HasKey("n"));
    EXPECT_EQ(prefs->GetInt("n", 7), -42);
    EXPECT_EQ(prefs->GetFloat("f", 2.5f), 0.125f);
    EXPECT_EQ(prefs->GetString("s", "fallback"), "text");

    // A key read as another type than it holds gives the caller's default.
    EXPECT_EQ(prefs->GetInt("s", 9), 9);
    // Nothing is converted between types: the stored -42 comes back neither as "-42" nor as a
    // float.
    EXPECT_EQ(prefs->GetString("n", "d"), "d");
    EXPECT_EQ(prefs->GetFloat("n", 1.5f), 1.5f);

    // A set replaces the type along with the value, so the integer is gone afterwards.
    prefs->SetString("n", "now text");
    EXPECT_EQ(prefs->GetString("n"), "now text");
    EXPECT_EQ(prefs->GetInt("n", 3), 3);

    prefs->DeleteKey("n");
    EXPECT_FALSE(prefs->HasKey("n"));
    EXPECT_EQ(prefs->GetString("n", "gone"), "gone");
    // Deleting a key that was never set is allowed and doesn't create it.
    prefs->DeleteKey("never-set");
    EXPECT_FALSE(prefs->HasKey("never-set"));
}

TEST_P(AnyStoreTest, EverySuccessfulSaveIsCounted) {
    auto prefs = GetParam().make(dir);
    EXPECT_EQ(prefs->SaveCount(), 0);
    prefs->SetInt("a", 1);
    EXPECT_TRUE(prefs->Save());
    EXPECT_EQ(prefs->SaveCount(), 1);
    EXPECT_TRUE(prefs->Save());  // nothing pending still counts as a save that holds
    EXPECT_EQ(prefs->SaveCount(), 2);
}

// The memory factory ignores the directory; the SQLite one keeps its database file there.
INSTANTIATE_TEST_SUITE_P(
    Stores, AnyStoreTest,
    ::testing::Values(StoreKind{"Memory", [](const TempDir&) { return engine::MakeMemoryPrefs(); }},
                      StoreKind{"Sqlite",
                                [](const TempDir& dir) { return platform::MakeSqlitePrefs(dir.File("prefs.db")); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the active store ----

TEST(ActivePrefsTest, FallsBackToAProcessWideMemoryStoreAndFollowsSetActive) {
    // Null selects the fallback store. Addresses are compared below because it must be the same
    // object each time, not an equal one.
    engine::SetActivePrefs(nullptr);
    engine::Prefs& fallback = engine::ActivePrefs();
    EXPECT_EQ(&fallback, &engine::ActivePrefs());

    auto own = engine::MakeMemoryPrefs();
    // The test keeps ownership through `own`, so the active store is set back to null before `own`
    // is destroyed.
    engine::SetActivePrefs(own.get());
    engine::ActivePrefs().SetInt("k", 5);
    EXPECT_EQ(own->GetInt("k"), 5);
    EXPECT_FALSE(fallback.HasKey("k"));

    engine::SetActivePrefs(nullptr);
    EXPECT_EQ(&engine::ActivePrefs(), &fallback);
}

// ---- saves that keep their rule ----

TEST_P(AnyStoreTest, RaiseOnlyRaisesAndAdditionsStopAtTheLimits) {
    // Raising an absent key sets it: 40 is stored, and the later 30 changes nothing.
    auto prefs = GetParam().make(dir);
    prefs->RaiseInt("best", 40);
    EXPECT_EQ(prefs->GetInt("best"), 40);
    prefs->RaiseInt("best", 30);
    EXPECT_EQ(prefs->GetInt("best"), 40);
    prefs->AddInt("count", 1);
    prefs->AddInt("count", 1);
    EXPECT_EQ(prefs->GetInt("count"), 2);
    prefs->SetInt("count", INT_MAX);
    // The sum stops at the limit instead of overflowing, as it does at INT_MIN below.
    prefs->AddInt("count", 1);
    EXPECT_EQ(prefs->GetInt("count"), INT_MAX);
    prefs->SetInt("low", INT_MIN);
    prefs->AddInt("low", -1);
    EXPECT_EQ(prefs->GetInt("low"), INT_MIN);
    // Another type is left as it is.
    prefs->SetString("text", "999");
    // "999" looks like a number, but as a string it is neither raised nor added to.
    prefs->RaiseInt("text", 5);
    prefs->AddInt("text", 5);
    EXPECT_EQ(prefs->GetString("text"), "999");
    // The reads after the save repeat those before it, to show that saving keeps the results of
    // the rules.
    ASSERT_TRUE(prefs->Save());
    EXPECT_EQ(prefs->GetInt("best"), 40);
    EXPECT_EQ(prefs->GetInt("count"), INT_MAX);
    EXPECT_EQ(prefs->GetString("text"), "999");
}

TEST_P(AnyStoreTest, SettlingRemovesAnIntegerOnlyUpToItsValue) {
    auto prefs = GetParam().make(dir);
    prefs->RaiseInt("owed", 500);
    prefs->SettleInt("owed", 499);
    // With -1 as the default, a key removed by mistake reads as -1 and can't pass for a stored
    // value.
    EXPECT_EQ(prefs->GetInt("owed", -1), 500) << "a higher value stays";
    prefs->SettleInt("owed", 500);
    EXPECT_FALSE(prefs->HasKey("owed")) << "a value at most the settling goes";
    prefs->SettleInt("owed", 10);
    EXPECT_FALSE(prefs->HasKey("owed")) << "an absent key stays absent";
    prefs->SetString("text", "5");
    prefs->SettleInt("text", 10);
    EXPECT_EQ(prefs->GetString("text"), "5") << "another type is left as it is";
    // The raise and the settling both happen before the save; 70 is above 50, so it must survive
    // both the settling and the save.
    prefs->RaiseInt("late", 70);
    prefs->SettleInt("late", 50);
    ASSERT_TRUE(prefs->Save());
    EXPECT_EQ(prefs->GetInt("late", -1), 70);
    EXPECT_FALSE(prefs->HasKey("owed"));
}

}  // namespace
