#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "leaderboard/data/DatabaseIdentity.h"
#include "leaderboard/data/FirebaseManager.h"
#include "leaderboard/data/GameFirebaseConfig.h"
#include "platform/secrets/SecretStore.h"
#include "framework/AppSettings.h"
#include "player/DataManager.h"
#include "leaderboard/data/LeaderConfig.h"
#include "leaderboard/ui/LeaderManager.h"
#include "tests/online/LeaderWorld.h"
#include "tests/support/DbServer.h"
#include "tests/support/FakeSocialServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingProxy.h"
#include "tests/support/TempDir.h"
#include "sdk/TextSafety.h"

// The game's side of signed writes against the local server with the shipped rules, through
// a proxy that notes every request: the ID token renewed shortly before it runs out (on a
// clock of the test's), and a write the database refuses with 401 renewed and sent once more,
// never twice, its best still owed when it did not go in.
namespace {

using KestrelGame::DataManager;
using Seen = support::RecordingProxy::Seen;

constexpr const char* API_KEY = "game-key-5150";
constexpr const char* ME = "1001";

using support::ShippedRules;

LeaderConfig Record(const std::string& id, int score) {
    LeaderConfig record(id, "Ada", "SE");
    record.Score = score;
    return record;
}

class TokenRenewal : public ::testing::Test {
protected:
    explicit TokenRenewal(std::string lifetime = "3600") : lifetime_(std::move(lifetime)) {}

    std::string lifetime_;  // of the server's ID tokens, in seconds
    support::FakeSocialServer social;
    support::DbServer db{ShippedRules(),
                         {"--social-endpoint", social.Root(), "--api-key", API_KEY, "--token-lifetime", lifetime_}};
    support::RecordingProxy proxy{db.Url()};
    support::TempDir dir;
    KestrelGame::AppSettings saved = KestrelGame::AppSettings::Current();
    std::unique_ptr<support::LeaderWorld> world;
    // How far the game's clock is ahead of the real one.
    std::chrono::seconds ahead{0};

    void SetUp() override {
        support::UseSignedDatabase(proxy.Url(), API_KEY, TokenFile());
        DatabaseIdentity::Get().Reset();
        DatabaseIdentity::Get().SetClock([this] { return DatabaseIdentity::Clock::now() + ahead; });
        world = std::make_unique<support::LeaderWorld>(proxy.Url());
    }

    void TearDown() override {
        world.reset();
        DatabaseIdentity::Get().SetClock(nullptr);
        DatabaseIdentity::Get().Reset();
        platform::SetSecrets(nullptr);
        KestrelGame::AppSettings::Current() = saved;
    }

    [[nodiscard]] std::string TokenFile() const { return dir.File("refresh-token"); }

    // The sign-in exchange after a login, settled by the write that follows it.
    void SignIn() { DatabaseIdentity::Get().SignIn(support::FakeSocialServer::TOKEN); }

    // Writes `record` under its id through the game's one write path: its result flag, or -1
    // when it never reported.
    int Write(const LeaderConfig& record) {
        std::optional<int> flag;
        world->db->StartRoutine(world->db->Save(record, "Leaderboard", record.FbId, [&](int f) { flag = f; }));
        if (!world->RunUntil([&] { return flag.has_value(); })) return -1;
        return *flag;
    }

    // Sends what the player owes the board: its result flag, or -1 when it never reported.
    int SendPending() {
        std::optional<int> flag;
        GameFirebaseConfig::Instance()->SendPending([&](int f) { flag = f; });
        if (!world->RunUntil([&] { return flag.has_value(); })) return -1;
        return *flag;
    }

    std::optional<LeaderConfig> Online(const std::string& id) {
        return LeaderConfig::FromJson(support::Wire("GET", db.Url() + "/Leaderboard/" + id + ".json").body);
    }

    int Refreshes() { return proxy.Count("POST", "/v1/token"); }
    int Writes() { return proxy.Count("PUT", "/Leaderboard/"); }
    std::vector<Seen> WritesSeen() {
        std::vector<Seen> puts;
        for (const Seen& s : proxy.Requests())
            if (s.method == "PUT") puts.push_back(s);
        return puts;
    }

    // A new server on the same data, as after its operator replaced the signing key (every ID
    // token it made is now refused) and, with `sessionsToo`, forgot its sessions (every refresh
    // token too). The game keeps its addresses: the proxy follows.
    void RestartServer(bool sessionsToo) {
        db.Stop(SIGTERM);
        std::filesystem::remove(db.DataFile() + ".signing-key");
        if (sessionsToo) std::filesystem::remove(db.DataFile() + ".refresh-tokens");
        db.Start();
        proxy.Retarget(db.Url());
    }

    // A signed-in player whose first record is on the board, the requests so far forgotten.
    void SignedInWith(int score) {
        proxy.Forget();
        SignIn();
        ASSERT_EQ(Write(Record(ME, score)), 1);
        ASSERT_EQ(Refreshes(), 0) << "a token just received is used as it is";
        proxy.Forget();
    }

    // From a fresh sign-in whose first record went in, a second record written `later`
    // seconds on by the game's clock, which goes in too; `score` rises by ten for each.
    void WriteLater(long later, int& score) {
        DatabaseIdentity::Get().Reset();
        ahead = std::chrono::seconds(0);
        ASSERT_NO_FATAL_FAILURE(SignedInWith(score += 10));
        ahead = std::chrono::seconds(later);
        ASSERT_EQ(Write(Record(ME, score += 10)), 1);
    }
};

TEST_F(TokenRenewal, TheIdTokenIsRenewedOnceLessThanFiveMinutesOfItAreLeft) {
    struct Case {
        const char* name;
        long later;  // seconds on the game's clock between the sign-in and the write
        bool renewed;
    };
    const Case cases[] = {
        {"at once", 0, false},
        {"301 s left", 3299, false},
        {"300 s left", 3300, true},
        {"a second left", 3599, true},
        {"run out", 4000, true},
    };
    int score = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(WriteLater(c.later, score));
        EXPECT_EQ(Refreshes(), c.renewed ? 1 : 0);
        const std::vector<Seen> seen = proxy.Requests();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().method, "PUT") << "the write goes after its renewal, not beside it";
        EXPECT_FALSE(seen.back().auth.empty());
        EXPECT_EQ(Writes(), 1);
        EXPECT_EQ(Online(ME)->Score, score);
        if (c.renewed) {
            // The renewed token is good for its whole lifetime again.
            proxy.Forget();
            ahead += std::chrono::seconds(3200);
            ASSERT_EQ(Write(Record(ME, score += 10)), 1);
            EXPECT_EQ(Refreshes(), 0);
        }
    }
}

// A renewal that gets no answer leaves the token in use while it lasts: the write waits for
// one try, not a volley, and the refresh token is kept for the next write.
TEST_F(TokenRenewal, ARenewalTheServiceDoesNotAnswerIsTriedOncePerWrite) {
    ASSERT_NO_FATAL_FAILURE(SignedInWith(100));
    proxy.tokenStatus = 503;
    ahead = std::chrono::seconds(3400);
    EXPECT_EQ(Write(Record(ME, 110)), 1) << "the old token still holds for 200 s";
    EXPECT_EQ(Refreshes(), 1);
    EXPECT_EQ(Online(ME)->Score, 110);
    ASSERT_EQ(WritesSeen().size(), 1u);

    // Run out, with the service still away: nothing goes out unsigned, the session stays.
    proxy.Forget();
    ahead = std::chrono::seconds(3700);
    {
        support::LogCapture log;
        EXPECT_EQ(Write(Record(ME, 120)), 0);
        const std::vector<std::string> warnings = log.Texts(engine::LogLevel::Warning);
        const bool renewalNamed = std::any_of(warnings.begin(), warnings.end(), [](const std::string& w) {
            return w.find("could not be renewed") != std::string::npos;
        });
        EXPECT_TRUE(renewalNamed) << "the player is not told to log in again while the session is kept";
        for (const std::string& w : warnings) EXPECT_EQ(w.find("log in again"), std::string::npos) << w;
    }
    EXPECT_EQ(Refreshes(), 1);
    EXPECT_EQ(Writes(), 0);
    EXPECT_TRUE(DatabaseIdentity::Get().HasSession()) << "a refresh token that was not answered is kept";
    EXPECT_EQ(Online(ME)->Score, 110);

    // The service is back: the next write renews and goes in.
    proxy.Forget();
    proxy.tokenStatus = 0;
    EXPECT_EQ(Write(Record(ME, 120)), 1);
    EXPECT_EQ(Refreshes(), 1);
    EXPECT_EQ(Online(ME)->Score, 120);
}

// A token the database turns down (401) is renewed and the write sent once more, whatever the
// second answer; a refusal that the renewal did not mend is settled by what the board holds.
TEST_F(TokenRenewal, AWriteRefusedWith401IsRenewedAndSentOnceMore) {
    struct Case {
        const char* name;
        bool restartFirst;  // the server's signing key replaced: the held token is refused
        int change;         // the owed best against what the board holds
        bool written;
    };
    const Case cases[] = {
        {"a token the database no longer takes", true, +50, true},
        {"a record the rules refuse every time (a lowered score)", false, -40, false},
        {"both", true, -40, false},
    };
    // Scores only rise on the board, and a debt only rises: each case starts higher.
    int held = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        held += 1000;
        const int best = held + c.change;
        DatabaseIdentity::Get().Reset();
        ASSERT_NO_FATAL_FAILURE(SignedInWith(held));
        if (c.restartFirst) RestartServer(false);
        ASSERT_EQ(Online(ME)->Score, held);
        DataManager::SetFbId(ME);
        DataManager::SetMeLeader(Record(ME, held));
        DataManager::SetBest(best);
        DataManager::OweUpload(best);

        EXPECT_EQ(SendPending(), 1) << "written, or settled by the higher record online";
        const std::vector<Seen> puts = WritesSeen();
        ASSERT_EQ(puts.size(), 2u) << "one write, and one more after its 401";
        EXPECT_EQ(puts[0].status, 401);
        EXPECT_EQ(puts[1].status, c.written ? 200 : 401);
        EXPECT_EQ(Refreshes(), 1);
        if (c.restartFirst) {
            EXPECT_NE(puts[0].auth, puts[1].auth) << "the second carries the renewed token";
        }
        // No third try, however long the game runs on.
        world->RunFor(0.3);
        EXPECT_EQ(WritesSeen().size(), 2u);
        EXPECT_EQ(Refreshes(), 1);
        EXPECT_EQ(Online(ME)->Score, c.written ? best : held);
        EXPECT_EQ(DataManager::GetOwedUpload(), std::nullopt);
        EXPECT_EQ(DataManager::GetBest(), c.written ? best : held) << "a higher best online comes in";
        // The next point that sends what is owed finds nothing owed.
        proxy.Forget();
        EXPECT_EQ(SendPending(), 1);
        EXPECT_EQ(Writes(), 0);
        EXPECT_TRUE(DatabaseIdentity::Get().HasSession()) << "the refresh token was good: no login needed";
        proxy.Forget();
    }
}

// A write the rules refuse for another reason than its score: the board's record is looked
// up once, what it holds comes into the device, and the debt goes; nothing is sent again.
TEST_F(TokenRenewal, ARefusalTheRenewalDoesNotMendSettlesTheDebtOnce) {
    struct Case {
        const char* name;
        int readStatus;  // of the lookup after the refusal; 0: answered
        int flag;
        std::optional<int> owed;
        const char* lookupOwed;
    } const cases[] = {
        {"the board answers", 0, FirebaseManager::REFUSED_FOR_GOOD, std::nullopt, ""},
        {"the board cannot be read", 503, 0, 1050, ME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseIdentity::Get().Reset();
        DataManager::SetLookupOwed("");
        ASSERT_NO_FATAL_FAILURE(SignedInWith(1000));
        LeaderConfig refused = Record(ME, 1000);
        refused.CountryCode = "Sweden";  // the rules take two capitals only
        DataManager::SetFbId(ME);
        DataManager::SetMeLeader(refused);
        DataManager::SetBest(1050);
        DataManager::OweUpload(1050);
        proxy.readStatus = c.readStatus;

        support::LogCapture log;
        EXPECT_EQ(SendPending(), c.flag);
        ASSERT_EQ(WritesSeen().size(), 2u);
        EXPECT_EQ(WritesSeen()[1].status, 401);
        EXPECT_EQ(proxy.Count("GET", "/Leaderboard.json"), 1) << "the own record looked up once";
        EXPECT_EQ(DataManager::GetOwedUpload(), c.owed);
        EXPECT_EQ(DataManager::GetLookupOwed(), c.lookupOwed);
        EXPECT_EQ(DataManager::GetBest(), 1050) << "the device's best stays";
        EXPECT_EQ(Online(ME)->Score, 1000);
        if (c.readStatus == 0) {
            EXPECT_EQ(DataManager::GetMeLeader(), Record(ME, 1000)) << "the record the board holds";
        }

        // The next point that sends sends nothing and says nothing more of it.
        proxy.Forget();
        const int warned = log.Count(engine::LogLevel::Warning);
        SendPending();
        world->RunFor(0.2);
        EXPECT_EQ(Writes(), 0);
        EXPECT_EQ(Refreshes(), 0);
        EXPECT_EQ(log.Count(engine::LogLevel::Warning), warned);
        proxy.readStatus = 0;
        proxy.Forget();
    }

    // With the board's own record, the next best goes in.
    DataManager::SetLookupOwed("");
    DataManager::SetMeLeader(Record(ME, 1000));
    ASSERT_TRUE(DataManager::RecordScore(1100));
    EXPECT_EQ(SendPending(), 1);
    EXPECT_EQ(Online(ME)->Score, 1100);
}

// Names are cut to what the shipped rules take (64 UTF-16 units), so no record is refused
// for its name; cut at 64 characters instead, a name outside the basic plane is refused.
TEST_F(TokenRenewal, AFittedNameOfAnyScriptGoesInUnderTheShippedRules) {
    const auto times = [](const std::string& piece, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += piece;
        return out;
    };
    struct Case {
        const char* name;
        std::string given;
        bool refusedCutByCharacters;
    } const cases[] = {
        {"emoji", times("\xF0\x9F\x98\x80", 70), true},
        {"families joined by ZWJ",
         times("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 12), true},
        {"CJK", times("\xE6\xBC\xA2", 80), false},
        {"combining marks", times("e\xCC\x81", 50), false},
        {"letters and an emoji at the end", std::string(63, 'a') + "\xF0\x9F\x98\x80", true},
    };
    ASSERT_NO_FATAL_FAILURE(SignedInWith(10));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LeaderConfig record = Record(ME, 10);
        record.UserName = LeaderConfig::FitName(c.given);
        EXPECT_EQ(Write(record), 1);
        EXPECT_EQ(Online(ME)->UserName, record.UserName);
        record.UserName = sdk::CutText(c.given, 64);
        EXPECT_EQ(Write(record), c.refusedCutByCharacters ? FirebaseManager::REFUSED_FOR_GOOD : 1);
    }
}

// After a 401 the refresh token itself is refused (the server forgot its sessions): nothing
// more goes out, the player is asked to log in again, and that login writes the owed best.
TEST_F(TokenRenewal, ARefreshTokenRefusedAfterA401MeansLogInAgainAndTheBestWaits) {
    ASSERT_NO_FATAL_FAILURE(SignedInWith(100));
    RestartServer(true);
    DataManager::SetFbId(ME);
    DataManager::SetMeLeader(Record(ME, 100));
    DataManager::SetBest(180);
    DataManager::OweUpload(180);

    EXPECT_EQ(SendPending(), 0);
    EXPECT_EQ(Writes(), 1);
    EXPECT_EQ(Refreshes(), 1);
    world->RunFor(0.3);
    EXPECT_EQ(Writes(), 1) << "no write without a token";
    EXPECT_EQ(Refreshes(), 1) << "no second try of a refused refresh token";
    EXPECT_FALSE(std::filesystem::exists(TokenFile())) << "the refused refresh token is forgotten";
    EXPECT_FALSE(DatabaseIdentity::Get().HasSession());
    EXPECT_FALSE(LeaderManager::SignedIn()) << "shown as the login button";
    EXPECT_EQ(DataManager::GetOwedUpload(), 180);
    EXPECT_EQ(DataManager::GetBest(), 180);
    EXPECT_EQ(Online(ME)->Score, 100);

    // The login again: the owed best goes in, signed.
    proxy.Forget();
    SignIn();
    EXPECT_TRUE(LeaderManager::SignedIn());
    EXPECT_EQ(SendPending(), 1);
    EXPECT_EQ(Online(ME)->Score, 180);
    EXPECT_EQ(DataManager::GetOwedUpload(), std::nullopt);
    EXPECT_EQ(proxy.Count("POST", "/v1/accounts:signInWithIdp"), 1);
    EXPECT_EQ(Refreshes(), 0);
}

// A returning player with no refresh token kept (never kept, or deleted): nothing goes out,
// unsigned or otherwise; the board shows the login button; the login writes the owed best.
TEST_F(TokenRenewal, NoRefreshTokenKeptMeansLogInAgainAndTheBestWaits) {
    DataManager::SetFbId(ME);
    DataManager::SetMeLeader(Record(ME, 0));
    DataManager::SetBest(75);
    DataManager::OweUpload(75);
    EXPECT_FALSE(DatabaseIdentity::Get().HasSession());
    EXPECT_FALSE(LeaderManager::SignedIn()) << "shown as the login button";
    EXPECT_EQ(SendPending(), 0);
    world->RunFor(0.3);
    EXPECT_TRUE(proxy.Requests().empty()) << "no write and no renewal without a token";
    EXPECT_EQ(DataManager::GetOwedUpload(), 75);
    EXPECT_EQ(DataManager::GetBest(), 75);
    EXPECT_EQ(Online(ME), std::nullopt);

    SignIn();
    EXPECT_EQ(SendPending(), 1);
    EXPECT_EQ(Online(ME)->Score, 75);
    EXPECT_EQ(DataManager::GetOwedUpload(), std::nullopt);
    ASSERT_EQ(WritesSeen().size(), 1u);
    EXPECT_FALSE(WritesSeen()[0].auth.empty()) << "signed";
}

// The local server may be run with ID tokens far shorter than the renewal margin: a token is
// then renewed once half of it is spent, never as soon as it comes.
class ShortTokens : public TokenRenewal {
protected:
    ShortTokens() : TokenRenewal("60") {}
};

TEST_F(ShortTokens, AreRenewedOnceHalfOfThemIsSpent) {
    struct Case {
        long later;
        bool renewed;
    };
    const Case cases[] = {{0, false}, {29, false}, {30, true}, {59, true}};
    int score = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.later);
        ASSERT_NO_FATAL_FAILURE(WriteLater(c.later, score));
        EXPECT_EQ(Refreshes(), c.renewed ? 1 : 0);
        EXPECT_EQ(Writes(), 1);
    }
}

}  // namespace
