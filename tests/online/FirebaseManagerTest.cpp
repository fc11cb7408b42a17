/*
 * Checks the database client from outside: the addresses its chained calls build, the ids it
 * accepts as keys, and its reads and writes against a local database server, a fake HTTP server
 * and no server at all. A read starts with GetAllData, filters are chained onto it, Build turns
 * the chain into a routine with a callback, and StartRoutine sets it going. The tests then run
 * frames with RunUntil until the callback has filled an optional. The pending chain and the root
 * address live in one shared manager, so the order of these calls matters. A callback gets flag 1
 * on success and 0 or less on failure.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "leaderboard/data/FirebaseManager.h"
#include "leaderboard/data/LeaderConfig.h"
#include "tests/online/LeaderWorld.h"
#include "tests/support/DbServer.h"
#include "tests/support/FakeHttp.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

constexpr const char* ROOT = "http://127.0.0.1:9";

// Undoes percent-encoding, so "%22Score%22" becomes "Score" in double quotes. A plus sign is kept
// as it is, and a '%' without two characters after it is copied through. It expects well-formed
// escapes, because stoi throws where it finds no hex digits.
std::string Decode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// name=value pairs of an address's query, split as a server splits them.
std::vector<std::pair<std::string, std::string>> Params(const std::string& url) {
    std::vector<std::pair<std::string, std::string>> params;
    const size_t q = url.find('?');
    if (q == std::string::npos) return params;
    std::string rest = url.substr(q + 1);
    size_t start = 0;
    // The bound is <= and not <, so a separator at the very end still yields one more, empty part.
    // "a=1&" therefore gives two pairs, and a stray '&' shows up in the count of parameters.
    while (start <= rest.size()) {
        const size_t amp = rest.find('&', start);
        const std::string part = rest.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        const size_t eq = part.find('=');
        // Only the first '=' separates name from value; later ones stay in the value. Without any
        // '=' the whole part is the name and the value is empty. Names are not decoded, so an
        // encoded name would not match the plain one a test looks for.
        params.emplace_back(part.substr(0, eq), eq == std::string::npos ? "" : Decode(part.substr(eq + 1)));
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return params;
}

// Looks at built addresses only. Url() is read from the chain and no routine is started, so
// nothing has to listen at ROOT.
class Addresses : public ::testing::Test {
protected:
    // Being a member, the world exists before SetUp asks for the manager and stays until the test
    // is over.
    support::World world;
    FirebaseManager* db = nullptr;
    void SetUp() override {
        db = FirebaseManager::Instance();
        db->FirebaseUrl = ROOT;
    }
};

TEST_F(Addresses, TheRequestsOfTheLeaderboard) {
    const std::string r = ROOT;
    EXPECT_EQ(db->GetAllData("Config").Url(), r + "/Config.json");
    EXPECT_EQ(db->GetAllData("T").OrderBy("Score").LimitToLast(5).Url(),
              r + "/T.json?orderBy=%22Score%22&limitToLast=5");
    EXPECT_EQ(db->GetAllData("T").OrderBy("Score").LimitToLast(50).Url(),
              r + "/T.json?orderBy=%22Score%22&limitToLast=50");
    EXPECT_EQ(db->GetAllData("T").OrderBy("FbId").EqualTo("1234").Url(),
              r + "/T.json?orderBy=%22FbId%22&equalTo=%221234%22");
    EXPECT_EQ(db->GetAllData("T").LimitToLast(5).Url(), r + "/T.json?limitToLast=5") << "the first parameter takes ?";
    // Limits are written out as the numbers they are: neither a negative one nor the largest
    // 32-bit one is clamped or rejected.
    EXPECT_EQ(db->GetAllData("T").LimitToFirst(-3).LimitToLast(2147483647).Url(),
              r + "/T.json?limitToFirst=-3&limitToLast=2147483647");
    // Text arguments are put in JSON quotes first and percent-encoded after that, which is why
    // each is framed by %22.
    EXPECT_EQ(db->GetAllData("T").OrderByKey("k").OrderByChild("c").Url(),
              r + "/T.json?orderByKey=%22k%22&orderByChild=%22c%22");
    // The id is one path segment. Its slash turns into %2F, since a bare one would name a child
    // node c below "a b".
    EXPECT_EQ(db->GetDataById("T", "a b/c").Url(), r + "/T/a%20b%2Fc.json");
}

TEST_F(Addresses, StartingCallsDiscardAndFiltersRepeat) {
    // This chain is never built into a routine. The next GetAllData must drop it whole, or its
    // order and limit would leak into the address for U.
    db->GetAllData("T").OrderBy("Score").LimitToLast(5);
    EXPECT_EQ(db->GetAllData("U").Url(), std::string(ROOT) + "/U.json");
    // A repeated filter is appended, not merged with or replaced by the earlier one.
    EXPECT_EQ(db->GetAllData("T").LimitToLast(1).LimitToLast(1).Url(),
              std::string(ROOT) + "/T.json?limitToLast=1&limitToLast=1");
}

TEST_F(Addresses, RootIsTrimmedForReads) {
    db->FirebaseUrl = " \thttp://127.0.0.1:9 \n";
    EXPECT_EQ(db->GetAllData("T").Url(), "http://127.0.0.1:9/T.json");
}

// Each value is carried through the encoding and back: quoted as JSON, percent-encoded, split at
// '&' and '=', decoded and parsed. The value "amp&limitToLast=1" shows the point: with a bare '&'
// it would split into a third parameter, and the count of two would fail.
TEST_F(Addresses, NoValueCanAddOrChangeAParameter) {
    const std::vector<std::string> values = {
        "plain",       "quo\"te", "amp&limitToLast=1",    "#fragment", "a/b", "sp ace", "plus+",
        "back\\slash", "100%",    "\xc3\xa9\xe6\xbc\xa2", "?x=1",      "\"",  "",       "tab\tnewline\n",
        "=",
    };
    for (const std::string& value : values) {
        const std::string url = db->GetAllData("T").OrderBy("FbId").EqualTo(value).Url();
        // The ampersand is not in this set because the address needs one between its two
        // parameters. A stray one is caught by the count below.
        EXPECT_EQ(url.find_first_of(" \"#\\\t\n"), std::string::npos) << url;
        const auto params = Params(url);
        ASSERT_EQ(params.size(), 2u) << url;
        EXPECT_EQ(params[0].first, "orderBy");
        EXPECT_EQ(params[1].first, "equalTo");
        // The database reads each value as one JSON text.
        const auto read = nlohmann::json::parse(params[1].second, nullptr, false);
        // The parse above is told not to throw, so broken text arrives here as a discarded value
        // and fails with the text shown. The empty value must come back as an empty JSON string
        // and not as a missing value.
        ASSERT_TRUE(read.is_string()) << params[1].second;
        EXPECT_EQ(read.get<std::string>(), value);
    }
}

TEST(Keys, WhatTheDatabaseCanHoldAsAKey) {
    // Quotes, ampersands, spaces and bytes beyond ASCII are allowed, since encoding carries them
    // in an address. The length limit is inclusive: 768 bytes pass and 769, below, do not.
    for (const std::string& good :
         std::vector<std::string>{"1234567890", "a b", "quo\"te&x=1", "\xc3\xa9", "-_~!*'()", std::string(768, 'k')})
        EXPECT_TRUE(FirebaseManager::IsValidKey(good)) << good;
    // A dot is refused anywhere in the key, not just as "." or "..", and so is a slash. The NUL
    // case gives its length explicitly, because a plain literal would end at "a" and be a valid
    // key.
    for (const std::string& bad :
         std::vector<std::string>{"", ".", "..", "../Config", "a.json", "a/b", "$x", "#x", "[x", "x]", "a\nb",
                                  std::string("a\0b", 3), "\x7f", std::string(769, 'k')})
        EXPECT_FALSE(FirebaseManager::IsValidKey(bad)) << bad;
}

// Reads and writes over the wire, against the local database server.
class OverTheWire : public ::testing::Test {
protected:
    support::DbServer server;
    // Built in SetUp because it needs the server's address. Declared after the server, it is
    // destroyed first, so the client is gone before the server stops.
    std::optional<support::LeaderWorld> w;
    void SetUp() override { w.emplace(server.Url()); }
};

// Both reads are in flight together, while the manager has room for one pending chain. The first
// read must keep the address of A although the chain for B begins before any frame has run;
// otherwise both callbacks would get B's text.
TEST_F(OverTheWire, ReadTakesItsAddressWhenItStarts) {
    support::Wire("PUT", server.Url() + "/A.json", R"({"x":1})");
    support::Wire("PUT", server.Url() + "/B.json", R"({"y":2})");
    std::optional<std::pair<int, std::string>> first, second;
    FirebaseManager* db = w->db;
    db->GetAllData("A");
    db->StartRoutine(db->Build([&](int flag, std::string text) { first.emplace(flag, text); }));
    db->GetAllData("B");  // the next chain begins at once
    db->StartRoutine(db->Build([&](int flag, std::string text) { second.emplace(flag, text); }));
    ASSERT_TRUE(w->RunUntil([&] { return first && second; }));
    EXPECT_EQ(*first, std::make_pair(1, std::string(R"({"x":1})")));
    EXPECT_EQ(*second, std::make_pair(1, std::string(R"({"y":2})")));
}

TEST_F(OverTheWire, AReadOwnedByAnotherBehaviourOutlivesTheManager) {
    support::Wire("PUT", server.Url() + "/Config.json", R"({"adsOver":1})");
    engine::Object* keeper = w->world->CreateObject("keeper");
    auto* owner = keeper->AddComponent<engine::Behaviour>();
    std::optional<std::pair<int, std::string>> got;
    FirebaseManager* db = w->db;
    db->GetAllData("Config");
    // The keeper's behaviour starts the routine, not the manager, and so the routine belongs to
    // the keeper. Destroying the manager's object must therefore not stop it, and the routine may
    // not depend on the manager from then on. The test does not use db again either.
    owner->StartRoutine(db->Build([&](int flag, std::string text) { got.emplace(flag, text); }));
    w->world->Destroy(db->GetObject());  // the scene that held the manager goes
    ASSERT_TRUE(w->RunUntil([&] { return got.has_value(); }));
    EXPECT_EQ(*got, std::make_pair(1, std::string(R"({"adsOver":1})")));
}

TEST_F(OverTheWire, AnErrorStatusGivesItsErrorTextToTheLogAndTheCallback) {
    support::LogCapture log;
    std::optional<std::pair<int, std::string>> got;
    FirebaseManager* db = w->db;
    db->GetAllData("Leaderboard").OrderBy("UserName");
    db->StartRoutine(db->Build([&](int flag, std::string text) { got.emplace(flag, text); }));
    ASSERT_TRUE(w->RunUntil([&] { return got.has_value(); }));
    EXPECT_EQ(got->first, 0);
    // The server's answer is a JSON object. What is expected is the text of its error member with
    // the escapes undone, so the quotes around .indexOn appear bare, after a prefix with the
    // status.
    const std::string expected =
        R"(database answered HTTP 400: Index not defined, add ".indexOn": "UserName", for path "/Leaderboard", to the rules)";
    EXPECT_EQ(got->second, expected);
    const auto warnings = log.Texts(engine::LogLevel::Warning);
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), expected), warnings.end());
}

// What a server says when it refuses is outside text: before it reaches the log (and the
// read's callback) its control characters are blanked and it is cut short, for reads and
// writes alike and whether it came as {"error": ...} or as a bare body.
TEST(RefusalText, IsCleanedAndCutShortBeforeItIsLogged) {
    // Must stay longer than MAX_OUTSIDE_BYTES: if the whole text fitted, it would not be cut and
    // the check for the closing dots would fail.
    const std::string tail(2000, 'x');
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string start;  // of the text logged, after "database answered HTTP <status>: "
    };
    // One blank stands for one control character, not for one byte or one run. CR LF leaves two
    // blanks, while the two bytes C2 9B are a single character and leave one. Printable remains of
    // an escape sequence such as "[31m" are kept.
    const Case cases[] = {
        {"an error member", 400, nlohmann::json{{"error", "\x1b[31mred\r\n[warning] forged\x07" + tail}}.dump(),
         " [31mred  [warning] forged xxx"},
        {"a bare body", 503, "down\x1b]0;title\x07\nagain\x7f\xc2\x9b" + tail, "down ]0;title  again  xxx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::FakeHttp server([&](const httplib::Request&, httplib::Response& res) {
            res.status = c.status;
            res.set_content(c.body, "application/json");
        });
        support::LeaderWorld w(server.Url());
        support::LogCapture log;
        std::optional<std::pair<int, std::string>> read;
        w.db->GetAllData("Leaderboard");
        w.db->StartRoutine(w.db->Build([&](int flag, std::string text) { read.emplace(flag, text); }));
        std::optional<int> written;
        w.db->SaveData(LeaderConfig("id1", "Ann", "DE"), "Leaderboard", "id1", [&](int f) { written = f; });
        ASSERT_TRUE(w.RunUntil([&] { return read && written; }));
        EXPECT_EQ(read->first, 0);
        EXPECT_LE(*written, 0) << "a failure (a refusal for good is below 0)";
        const std::vector<std::string> warnings = log.Texts(engine::LogLevel::Warning);
        ASSERT_EQ(warnings.size(), 2u) << "the read's and the write's";
        EXPECT_NE(std::find(warnings.begin(), warnings.end(), read->second), warnings.end())
            << "the callback is given what was logged";
        const std::string prefix = "database answered HTTP " + std::to_string(c.status) + ": ";
        for (const std::string& text : warnings) {
            // A write refused for good says so before the server's words.
            const size_t at = text.rfind("the database refuses the record: ", 0) == 0 ? 33 : 0;
            // The number 33 is the length of the refusal words that may come first. The server's
            // own text must follow the prefix directly, wherever that begins.
            EXPECT_EQ(text.find(prefix + c.start), at) << text;
            // The limit covers the server's words alone. The client's own prefixes are not counted
            // in it, and the 3 is for the dots that mark the cut.
            EXPECT_LE(text.size(), at + prefix.size() + engine::Log::MAX_OUTSIDE_BYTES + 3) << "cut short";
            EXPECT_EQ(text.substr(text.size() - 3), "...") << "the cut is marked";
            // The cast matters where char is signed: bytes from 0x80 up would be negative there
            // and be counted as control characters.
            EXPECT_EQ(std::count_if(text.begin(), text.end(),
                                    [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f; }),
                      0)
                << text;
            EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << "nor a control character of the second set";
        }
    }
}

TEST_F(OverTheWire, SaveWritesTheRecordAndReportsIt) {
    support::LogCapture log;
    std::optional<int> flag;
    LeaderConfig record("id1", "Ann", "DE");
    record.Score = 120;
    w->db->FirebaseUrl = "  " + server.Url() + "\t";  // a stray space must not lose the write
    w->db->SaveData(record, "Leaderboard", "id1", [&](int f) { flag = f; });
    ASSERT_TRUE(w->RunUntil([&] { return flag.has_value(); }));
    EXPECT_EQ(*flag, 1);
    EXPECT_EQ(support::Wire("GET", server.Url() + "/Leaderboard/id1.json").body, record.ToJson());
    const auto infos = log.Texts(engine::LogLevel::Info);
    EXPECT_NE(std::find(infos.begin(), infos.end(), "Upload complete!"), infos.end());
}

// SendData takes no callback, so the only sign of success is the record on the server. The
// condition asks for it again and again until the text matches or RunUntil gives up.
TEST_F(OverTheWire, SendDataWritesWithoutBeingAsked) {
    LeaderConfig record("id2", "Bob", "");
    w->db->SendData(record, "Leaderboard", "id2");
    EXPECT_TRUE(w->RunUntil(
        [&] { return support::Wire("GET", server.Url() + "/Leaderboard/id2.json").body == record.ToJson(); }));
}

TEST_F(OverTheWire, AnIdThatIsNoKeyIsRefusedBeforeAnythingIsSent) {
    support::Wire("PUT", server.Url() + "/Config.json", R"({"ads":1})");
    // A snapshot of the whole tree, so that a write to any node, not just to Config, shows in the
    // comparison at the end.
    const std::string before = support::Wire("GET", server.Url() + "/.json").body;
    for (const std::string& id : std::vector<std::string>{".", "..", "../Config", "a/b", "x.json?print=silent", "$x",
                                                          "#x", "[x]", "a\nb", std::string(769, 'k')}) {
        support::LogCapture log;
        std::optional<int> flag;
        w->db->SaveData(LeaderConfig(id, "Eve", "US"), "Leaderboard", id, [&](int f) { flag = f; });
        // No frame has run since SaveData, so the flag can only have been set inside the call
        // itself.
        ASSERT_TRUE(flag.has_value()) << "refused at once: " << id;
        EXPECT_EQ(*flag, 0) << id;
        EXPECT_EQ(log.Texts(engine::LogLevel::Warning).size(), 1u) << id;
        w->db->SendData(LeaderConfig(id, "Eve", "US"), "Leaderboard", id);
    }
    // A refused SendData reports nothing, so time is given for a write that slipped through to
    // reach the server before the trees are compared.
    w->RunFor(0.2);
    EXPECT_EQ(support::Wire("GET", server.Url() + "/.json").body, before) << "no other node was reached";
}

// An identity service may issue tokens with "+", "/" and "=" in them: the write carries the
// token encoded, so that the database reads back the very token that was issued.
class SignedWrite : public ::testing::Test {
protected:
    // A copy, taken before the test body changes the settings. Settings, secrets and identity are
    // shared by the whole process, so TearDown puts all three back for the tests that follow.
    KestrelGame::AppSettings saved = KestrelGame::AppSettings::Current();
    support::TempDir dir;
    void TearDown() override {
        DatabaseIdentity::Get().Reset();
        platform::SetSecrets(nullptr);
        KestrelGame::AppSettings::Current() = saved;
    }
};

TEST_F(SignedWrite, TheTokenReachesTheDatabaseAsItWasIssued) {
    const std::string token = "eyJ+hbGc/iOi=.a+b/c==.s+ig/na+ture=";
    // The handler runs on a thread of the HTTP server while the test runs on its own, so both
    // lists are touched only under this lock.
    std::mutex mutex;
    std::vector<std::string> targets, auths;  // of each write, as it came and as the server reads it
    support::FakeHttp server([&](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "POST") {  // the sign-in exchange
            res.set_content(nlohmann::json{{"idToken", token}, {"refreshToken", "r-1"}, {"expiresIn", "3600"}}.dump(),
                            "application/json");
            return;
        }
        std::lock_guard lock(mutex);
        targets.push_back(req.target);
        auths.push_back(req.get_param_value("auth"));
        // The write is answered with its own body, as the database answers a PUT.
        res.set_content(req.body, "application/json");
    });
    support::UseSignedDatabase(server.Url(), "game-key", dir.File("refresh-token"));
    DatabaseIdentity::Get().Reset();
    support::LeaderWorld w(server.Url());
    // Nothing waits between the sign-in and the save, yet the single write that arrives must
    // already carry the issued token.
    DatabaseIdentity::Get().SignIn("social-token");
    std::optional<int> flag;
    w.db->SaveData(LeaderConfig("1001", "Ada", "SE"), "Leaderboard", "1001", [&](int f) { flag = f; });
    ASSERT_TRUE(w.RunUntil([&] { return flag.has_value(); }));
    EXPECT_EQ(*flag, 1);
    std::lock_guard lock(mutex);
    ASSERT_EQ(targets.size(), 1u);
    // The server decodes a bare plus in a query as a space, so equality here shows that the plus
    // signs were encoded.
    EXPECT_EQ(auths[0], token) << targets[0];
    // The 6 skips "?auth=". The rest of the target must be the token alone: an ampersand in it
    // would mean that another parameter follows.
    const std::string sent = targets[0].substr(targets[0].find("?auth=") + 6);
    EXPECT_EQ(sent.find_first_of("+/=&#"), std::string::npos) << sent;
}

// A root of blanks is trimmed to nothing and counts as offline. No frame is run before the checks,
// so both callbacks must have been called within the calls that took them; an optional left empty
// is not equal to 0 and fails.
TEST(Offline, AnEmptyRootFailsAtOnceAndSendsNothing) {
    support::LeaderWorld w("   ");
    auto transport = std::make_unique<engine::ScriptedTransport>(nullptr);
    // The world takes ownership of the transport below. This pointer is kept to read its log
    // afterwards and is valid while the world holds the transport.
    engine::ScriptedTransport* scripted = transport.get();
    w.world->SetTransport(std::move(transport));
    std::optional<int> readFlag, writeFlag;
    w.db->GetAllData("Leaderboard");
    w.db->StartRoutine(w.db->Build([&](int flag, std::string) { readFlag = flag; }));
    w.db->SaveData(LeaderConfig("id", "n", "US"), "Leaderboard", "id", [&](int flag) { writeFlag = flag; });
    w.db->SendData(LeaderConfig("id", "n", "US"), "Leaderboard", "id");
    EXPECT_EQ(readFlag, 0);
    EXPECT_EQ(writeFlag, 0);
    EXPECT_TRUE(scripted->Log().empty());
}

}  // namespace
