/*
 * Drives the leaderboard through its public calls and checks which flag, which records and which
 * stored copies each kind of server answer leads to. An answer goes through ReadAnswer into the
 * board's memory and, when usable, into copies kept in the preferences through DataManager. A
 * request that fails falls back on those copies, while an answer that arrives but cannot be read
 * does not. The first rank call loads the list, and later ones work on the list in memory and
 * merge the player's own record into it. Preferences and managers are shared state, so tests build
 * a LeaderWorld first, store their copies next and ask last.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "leaderboard/data/GameFirebaseConfig.h"
#include "framework/JsonHelper.h"
#include "leaderboard/data/LeaderConfig.h"
#include "player/DataManager.h"
#include "tests/online/LeaderWorld.h"
#include "tests/support/AnswerGate.h"
#include "tests/support/DbServer.h"
#include "tests/support/FakeHttp.h"
#include "tests/support/LogCapture.h"

namespace {

using KestrelGame::DataManager;
using Records = std::vector<LeaderConfig>;

// Without a name the record is called after its id: Record("r7", 80) is named "Player r7". Tests
// can thus rebuild an expected record from id and score and compare it whole. The name is moved
// only in the branch where it was found not empty.
LeaderConfig Record(std::string id, int score, std::string name = "") {
    LeaderConfig r(id, name.empty() ? "Player " + id : std::move(name), "DE");
    r.Score = score;
    return r;
}

// Puts the text together by hand so that the records stay in the order given. A default nlohmann
// object would sort its keys, and the tests on ties depend on the order of the text. No records
// give "{}".
std::string Answer(const Records& records) {
    std::string text = "{";
    // A size above 1 means that something follows the opening brace, so a comma is due. The key
    // goes through dump() to be quoted and escaped.
    for (const LeaderConfig& r : records)
        text += (text.size() > 1 ? "," : "") + nlohmann::json(r.FbId).dump() + ":" + r.ToJson();
    return text + "}";
}

struct TopResult {
    // The value -1 says that the callback never came, as distinct from 0 for failure and 1 for
    // success. Flag 1 without a record means the node was read and held nobody.
    int flag = -1;
    std::optional<LeaderConfig> record;
};
struct ListResult {
    int flag = -1;
    std::optional<Records> list;
};

// Turns the callback into a plain return value by running frames until it has come. If it does not
// come in time, the check fails here and the caller gets flag -1, which matches neither outcome it
// compares with.
TopResult Top(support::LeaderWorld& w) {
    std::optional<TopResult> got;
    w.board->GetTopRanking([&](int flag, std::optional<LeaderConfig> r) { got = TopResult{flag, std::move(r)}; });
    EXPECT_TRUE(w.RunUntil([&] { return got.has_value(); }));
    return got.value_or(TopResult{});
}

ListResult Rank(support::LeaderWorld& w) {
    std::optional<ListResult> got;
    // The first call on a board loads the list. A further call answers from memory, merged with
    // the own record stored by then, so tests call this twice to see a merge.
    w.board->GetRankByScore([&](int flag, std::optional<Records> l) { got = ListResult{flag, std::move(l)}; });
    EXPECT_TRUE(w.RunUntil([&] { return got.has_value(); }));
    return got.value_or(ListResult{});
}

// --- hostile answers --------------------------------------------------------------

enum class Expect {
    // Both calls still report 1 here, because a stored copy is a usable result. Without a copy
    // they report 0.
    Stored,      // a failed request: the stored copies answer
    Unreadable,  // an answer that is no set of records: failure, nothing stored
    Empty,       // an empty node: no top player, an empty rank list
};

struct Hostile {
    const char* name;
    std::function<void(httplib::Response&)> answer;
    Expect expect;
    // Looked for inside the warnings, not compared with a whole line. Null means that the log is
    // not checked.
    const char* logged = nullptr;  // a warning that must be logged
    long timeLimit = support::LeaderWorld::TIME_LIMIT_SECONDS;  // of the game's requests, in seconds
};

// Holds the answers of the case that gets none in time; opened at the end of each case.
support::AnswerGate& Held() {
    // One gate for the whole process, because the handlers in the static table capture nothing and
    // need a place to find it.
    static support::AnswerGate gate;
    return gate;
}

void Body(httplib::Response& res, int status, std::string body) {
    res.status = status;
    res.set_content(std::move(body), "application/json");
}

// One readable record with a name of the given length. Missing fields do not make a record
// unreadable, so it is the size alone that gets this answer rejected.
std::string Huge(size_t bytes) { return R"({"a":{"UserName":")" + std::string(bytes, 'x') + R"("}})"; }

const std::vector<Hostile>& HostileAnswers() {
    // Built on the first call, so it is ready whenever the registration of the tests asks for its
    // size and names. The tests refer to rows by index, and the order of rows carries no other
    // meaning.
    static const std::vector<Hostile> table = {
        {"status 500", [](auto& r) { Body(r, 500, "Internal error"); }, Expect::Stored, "HTTP 500: Internal error"},
        {"status 401", [](auto& r) { Body(r, 401, R"({"error": "Permission denied"})"); }, Expect::Stored,
         "database answered HTTP 401: Permission denied"},
        {"status 400 with an error body",
         [](auto& r) {
             Body(r, 400,
                  R"({"error": "Index not defined, add \".indexOn\": \"Score\", for path \"/T\", to the rules"})");
         },
         Expect::Stored,
         R"(database answered HTTP 400: Index not defined, add ".indexOn": "Score", for path "/T", to the rules)"},
        {"empty body", [](auto& r) { Body(r, 200, ""); }, Expect::Stored},
        {"null, an empty node", [](auto& r) { Body(r, 200, "null"); }, Expect::Empty},
        {"empty object", [](auto& r) { Body(r, 200, "{}"); }, Expect::Empty},
        {"only null records", [](auto& r) { Body(r, 200, R"({"a":null})"); }, Expect::Empty},
        {"an array", [](auto& r) { Body(r, 200, "[" + Record("a", 5).ToJson() + "]"); }, Expect::Unreadable},
        {"a bare string", [](auto& r) { Body(r, 200, R"("records")"); }, Expect::Unreadable},
        {"not JSON", [](auto& r) { Body(r, 200, "<html>hello</html>"); }, Expect::Unreadable},
        {"truncated JSON", [](auto& r) { Body(r, 200, R"({"a":{"Score":5,"FbId":"a")"); }, Expect::Unreadable},
        {"Score a string", [](auto& r) { Body(r, 200, R"({"a":{"Score":"12","FbId":"a"}})"); }, Expect::Unreadable},
        {"Score a float", [](auto& r) { Body(r, 200, R"({"a":{"Score":1.5,"FbId":"a"}})"); }, Expect::Unreadable},
        {"Score past 32 bits", [](auto& r) { Body(r, 200, R"({"a":{"Score":4294967296,"FbId":"a"}})"); },
         Expect::Unreadable},
        {"Score below 32 bits", [](auto& r) { Body(r, 200, R"({"a":{"Score":-2147483649,"FbId":"a"}})"); },
         Expect::Unreadable},
        {"an error object with status 200", [](auto& r) { Body(r, 200, R"({"error":"Permission denied"})"); },
         Expect::Unreadable},
        {"deeply nested", [](auto& r) { Body(r, 200, R"({"a":)" + std::string(100000, '[')); }, Expect::Unreadable},
        {"only a record that is an array", [](auto& r) { Body(r, 200, R"({"a":[1,2]})"); }, Expect::Unreadable},
        {"a name that is a number", [](auto& r) { Body(r, 200, R"({"a":{"Score":3,"UserName":7}})"); },
         Expect::Unreadable},
        {"invalid UTF-8", [](auto& r) { Body(r, 200, "{\"a\":{\"Score\":3,\"UserName\":\"\xff\xfe\"}}"); },
         Expect::Unreadable},
        {"5 MB of valid JSON", [](auto& r) { Body(r, 200, Huge(5u << 20)); }, Expect::Stored, "larger than"},
        {"10 MB body", [](auto& r) { Body(r, 200, Huge(10u << 20)); }, Expect::Stored},
        {"cut off mid-answer",
         [](auto& r) {
             // Announces 1000 bytes, sends 12 and ends the connection. The request itself fails,
             // so the stored copies answer. In the truncated JSON row the short body arrives
             // completely, and that counts as unreadable.
             r.set_content_provider(1000, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
                 sink.write(R"({"a":{"Score")", 12);
                 return false;
             });
         },
         Expect::Stored},
        {"no answer within the time limit",
         [](auto& r) {
             // Blocks the handler until the gate opens, while the client gives up after the one
             // second set for this row. The body sent afterwards would be an empty node if it
             // still counted, so the expected stored copies show that the time limit decided.
             Held().Hold();
             Body(r, 200, "{}");
         },
         Expect::Stored, nullptr, 1},
    };
    return table;
}

class HostileAnswer : public ::testing::TestWithParam<size_t> {};

// Asks each hostile server twice over: first with stored copies in place, then with none. The
// first half shows whether the copies are used and left alone, the second that a failure without
// copies is reported as one.
TEST_P(HostileAnswer, TakesTheFallbackAndLeavesTheStoredCopies) {
    const Hostile& hostile = HostileAnswers()[GetParam()];
    SCOPED_TRACE(hostile.name);
    support::FakeHttp fake([&](const httplib::Request&, httplib::Response& res) { hostile.answer(res); });
    // The gate is shared and the case before has left it open, so it is shut again before any
    // request is made.
    Held().Shut();
    // Declared after the server: its held answers go before it stops.
    struct OpenAtEnd {
        ~OpenAtEnd() { Held().Open(); }
    } openAtEnd;
    // Held in an optional so that it can be destroyed halfway through, before the second world is
    // built.
    std::optional<support::LeaderWorld> world(std::in_place, fake.Url(), "T", hostile.timeLimit);
    support::LeaderWorld& w = *world;
    const LeaderConfig stored = Record("s1", 777, "Stored Best");
    const Records storedList = {Record("s2", 10), Record("s1", 777)};  // the stored order, kept as it is
    // Written after the world is up, as its preferences are where the copies are kept.
    DataManager::SetBestLeader(stored);
    DataManager::SetHighUser(JsonHelper::ToJson(storedList));
    // The raw texts are kept, so even a rewrite with equal content in another form would be
    // noticed.
    const std::string bestBefore = w.Prefs().GetString("leader_best");
    const std::string listBefore = w.Prefs().GetString("listbest_user");

    support::LogCapture log;
    const TopResult top = Top(w);
    const ListResult rank = Rank(w);
    switch (hostile.expect) {
        case Expect::Stored:
            EXPECT_EQ(top.flag, 1);
            EXPECT_EQ(top.record, stored);
            EXPECT_EQ(rank.flag, 1);
            EXPECT_EQ(rank.list, storedList);
            break;
        case Expect::Unreadable:
            // Copies are there and yet not used: the server did answer, so the failure is passed
            // on. The board's memory must stay empty as well.
            EXPECT_EQ(top.flag, 0);
            EXPECT_EQ(top.record, std::nullopt);
            EXPECT_EQ(rank.flag, 0);
            EXPECT_EQ(rank.list, std::nullopt);
            EXPECT_FALSE(w.board->TopPlayer().has_value());
            EXPECT_TRUE(w.board->RankList().empty());
            break;
        case Expect::Empty:
            EXPECT_EQ(top.flag, 1) << "read, and nobody there: no failure";
            EXPECT_EQ(top.record, std::nullopt);
            EXPECT_EQ(rank.flag, 1);
            EXPECT_EQ(rank.list, Records{});
            break;
    }
    if (hostile.logged) {
        const auto warnings = log.Texts(engine::LogLevel::Warning);
        EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(),
                                [&](const std::string& t) { return t.find(hostile.logged) != std::string::npos; }))
            << "expected a warning with: " << hostile.logged;
    }
    EXPECT_EQ(w.Prefs().GetString("leader_best"), bestBefore);
    // With an empty node only the best record has to stay as it was stored. The stored list is not
    // checked in that case.
    if (hostile.expect != Expect::Empty) {
        EXPECT_EQ(w.Prefs().GetString("listbest_user"), listBefore);
    }

    // Without stored copies the same answer fails, except where the node was merely empty.
    world.reset();  // one engine at a time
    support::LeaderWorld bare(fake.Url(), "T", hostile.timeLimit);
    EXPECT_EQ(Top(bare).flag, hostile.expect == Expect::Empty ? 1 : 0);
    EXPECT_EQ(Rank(bare).flag, hostile.expect == Expect::Empty ? 1 : 0);
}

// The parameter is the row's index, and the test is named after the row. Test names may hold only
// letters, digits and underscores, so "status 500" becomes "status_500". Names have to stay unique
// after this, so two rows may not differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(Table, HostileAnswer, ::testing::Range<size_t>(0, HostileAnswers().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = HostileAnswers()[info.param].name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST(HostileAnswerOther, AServerThatIsNotThere) {
    // Nothing is expected to listen on this port, so the connection fails without any answer. The
    // two copies are independent: a stored best record helps the top player call but gives the
    // rank call nothing.
    support::LeaderWorld w("http://127.0.0.1:1", "T");
    DataManager::SetBestLeader(Record("s1", 5));
    const TopResult top = Top(w);
    EXPECT_EQ(top.flag, 1);
    EXPECT_EQ(top.record, Record("s1", 5));
    EXPECT_EQ(Rank(w).flag, 0) << "no stored list";
}

// --- the top player -------------------------------------------------------------------

TEST(TopPlayer, TheFirstOfTiedScoresInTheAnswerWinsAndIsStored) {
    // Two records share 900. "y" comes first in the text though "a" would come first by key, so
    // taking "first" shows that the order of the text decides and not a sorted map.
    const Records answer = {Record("z", 300), Record("y", 900, "first"), Record("a", 900, "second"), Record("b", 100),
                            Record("c", 50)};
    support::FakeHttp fake(
        [&](const httplib::Request&, httplib::Response& res) { res.set_content(Answer(answer), "application/json"); });
    support::LeaderWorld w(fake.Url(), "T");
    const TopResult top = Top(w);
    EXPECT_EQ(top.flag, 1);
    ASSERT_TRUE(top.record);
    EXPECT_EQ(top.record->UserName, "first");
    EXPECT_EQ(DataManager::GetBestLeader(), top.record);
    // The count of requests tells the cache from a second load: it stays at 1 after the second
    // call.
    EXPECT_EQ(fake.requests, 1);
    EXPECT_EQ(Top(w).record, top.record) << "the cache answers";
    EXPECT_EQ(fake.requests, 1);
}

// A record taken from storage fills the cache like a loaded one. When the network returns, the
// same board keeps answering 42 and sends no request, although the server has a score of 1000.
TEST(TopPlayer, OfflineTheStoredRecordAnswersAndThenTheCache) {
    support::LeaderWorld w("", "T");
    DataManager::SetBestLeader(Record("s", 42));
    EXPECT_EQ(Top(w).record, Record("s", 42));
    support::FakeHttp fake([&](const httplib::Request&, httplib::Response& res) {
        res.set_content(Answer({Record("n", 1000)}), "application/json");
    });
    w.db->FirebaseUrl = fake.Url();  // the network is back
    const TopResult again = Top(w);
    EXPECT_EQ(again.flag, 1);
    EXPECT_EQ(again.record, Record("s", 42));
    EXPECT_EQ(fake.requests, 0);
}

// --- against the local database server ------------------------------------------------

class LocalServer : public ::testing::Test {
protected:
    support::DbServer server;
    // The id is encoded because tests use ids with slashes' kin such as spaces, quotes and '%'. A
    // failed assertion leaves only this helper, not the test that called it.
    void Put(const LeaderConfig& r) {
        ASSERT_EQ(
            support::Wire("PUT", server.Url() + "/Leaderboard/" + FirebaseManager::PercentEncode(r.FbId) + ".json",
                          r.ToJson())
                .status,
            200);
    }
    // Records r0 .. r(n-1) scoring 10, 20, ...
    void PutMany(int n) {
        // Scores rise with the index by 10 * (i + 1), so r0 has 10, r7 has 80 and r59 has 600. The
        // expected records below follow from this.
        for (int i = 0; i < n; ++i) Put(Record("r" + std::to_string(i), 10 * (i + 1)));
    }
};

TEST_F(LocalServer, TopPlayerIsTheHighestScore) {
    PutMany(8);
    support::LeaderWorld w(server.Url());
    const TopResult top = Top(w);
    EXPECT_EQ(top.flag, 1);
    EXPECT_EQ(top.record, Record("r7", 80));
}

// An empty node is a valid answer, so the stored record is not offered in its place. Nor is it
// wiped: the copy stays for a later time offline.
TEST_F(LocalServer, TopPlayerOfAnEmptyNodeIsNobodyAndLeavesTheStoredCopy) {
    support::LeaderWorld w(server.Url());
    DataManager::SetBestLeader(Record("s", 1));
    const TopResult top = Top(w);
    EXPECT_EQ(top.flag, 1) << "read, not failed";
    EXPECT_EQ(top.record, std::nullopt);
    EXPECT_EQ(DataManager::GetBestLeader(), Record("s", 1));
}

// Of 60 records scoring 10 to 600, the best fifty run from r59 with 600 down to r10 with 110; r9
// with 100 is the first left out. The stored text must read back as the same list in the same
// order.
TEST_F(LocalServer, RankListLoadsTheBestFiftySortedAndStoresThem) {
    PutMany(60);
    support::LeaderWorld w(server.Url());
    DataManager::SetMeLeader(Record("me", 5));  // not among them, and not merged on the first load
    const ListResult rank = Rank(w);
    EXPECT_EQ(rank.flag, 1);
    ASSERT_TRUE(rank.list);
    ASSERT_EQ(rank.list->size(), 50u);
    EXPECT_EQ(rank.list->front(), Record("r59", 600));
    EXPECT_EQ(rank.list->back(), Record("r10", 110));
    EXPECT_TRUE(std::is_sorted(rank.list->begin(), rank.list->end(),
                               [](const auto& a, const auto& b) { return a.Score > b.Score; }));
    EXPECT_EQ(JsonHelper::FromJson<LeaderConfig>(DataManager::GetHighUser()), *rank.list);
}

TEST_F(LocalServer, TheMergeAtFiftyDropsOneRecord) {
    PutMany(50);
    support::LeaderWorld w(server.Url());
    ASSERT_EQ(Rank(w).list->size(), 50u);
    const std::string stored = DataManager::GetHighUser();

    // Added to a full list, this record makes 51 and sorts to the end with its 5 points. Cutting
    // back to 50 removes it again, so r0 with 10 is still last.
    DataManager::SetMeLeader(Record("me", 5));
    ListResult merged = Rank(w);
    ASSERT_EQ(merged.list->size(), 50u);
    EXPECT_EQ(merged.list->back(), Record("r0", 10)) << "the own record came last and went again";

    // The list falls from 500 in steps of 10, so place 24 holds 260 and place 25 holds 250. A
    // score of 255 enters at place 25, everything after moves down by one, and r0 drops off the
    // end, leaving r1 with 20 last.
    DataManager::SetMeLeader(Record("me", 255));
    merged = Rank(w);
    ASSERT_EQ(merged.list->size(), 50u);
    EXPECT_EQ((*merged.list)[25], Record("me", 255)) << "entered at the place its score gives it";
    EXPECT_EQ(merged.list->back(), Record("r1", 20));
    EXPECT_EQ(DataManager::GetHighUser(), stored) << "merges do not rewrite the stored list";
}

// An entry with the player's id is already in the list, so the merge updates it and adds none. The
// lower 100 leaves the loaded 300 alone, and 400 replaces it.
TEST_F(LocalServer, TheOwnEntryKeepsTheHigherScore) {
    Put(Record("me", 300));
    Put(Record("b", 200));
    support::LeaderWorld w(server.Url());
    DataManager::SetMeLeader(Record("me", 100));
    EXPECT_EQ(Rank(w).list, (Records{Record("me", 300), Record("b", 200)})) << "the first load does not merge";
    EXPECT_EQ(Rank(w).list, (Records{Record("me", 300), Record("b", 200)}));
    DataManager::SetMeLeader(Record("me", 400));
    EXPECT_EQ(Rank(w).list, (Records{Record("me", 400), Record("b", 200)}));
}

// Three records must remain after the merge. Matching by name would fold the own record into "b",
// and matching without regard to case would fold it into "Me".
TEST_F(LocalServer, TheOwnEntryIsFoundByItsIdExactly) {
    Put(Record("b", 300, "Ann"));
    Put(Record("Me", 200, "Other"));
    support::LeaderWorld w(server.Url());
    ASSERT_EQ(Rank(w).list->size(), 2u);
    // Same name as "b", an id that differs from "Me" only in case: a record of its own.
    DataManager::SetMeLeader(Record("me", 250, "Ann"));
    EXPECT_EQ(Rank(w).list, (Records{Record("b", 300, "Ann"), Record("me", 250, "Ann"), Record("Me", 200, "Other")}));
}

// Cutting the list depends on whether a record was added, not on its having reached fifty. The own
// id is r0, which is present with a higher score than 5, so the merge changes nothing and r0 keeps
// its 10 points.
TEST_F(LocalServer, AFullListThatHoldsTheOwnEntryKeepsAllFifty) {
    PutMany(50);
    support::LeaderWorld w(server.Url());
    ASSERT_EQ(Rank(w).list->size(), 50u);
    DataManager::SetMeLeader(Record("r0", 5));  // the lowest entry is the own one
    const ListResult merged = Rank(w);
    ASSERT_EQ(merged.list->size(), 50u) << "nothing came in, so nothing goes";
    EXPECT_EQ(merged.list->back(), Record("r0", 10));
}

// Equal scores keep the order of the answer text, however long the list.
TEST(RankOrder, TiesKeepTheirOrderInALongList) {
    Records answer;
    // As 7 leaves 1 when divided by 3, the scores repeat as 0, 100, 200, which makes three groups
    // of 16 or 17 equal scores. Fifty entries matter: common libraries sort short ranges by
    // insertion, which keeps ties in order even where the sort makes no such promise.
    for (int i = 0; i < 50; ++i) answer.push_back(Record("t" + std::to_string(i), 100 * ((i * 7) % 3)));
    support::FakeHttp fake(
        [&](const httplib::Request&, httplib::Response& res) { res.set_content(Answer(answer), "application/json"); });
    support::LeaderWorld w(fake.Url(), "T");
    const ListResult rank = Rank(w);
    ASSERT_TRUE(rank.list);
    Records expected = answer;
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.Score > b.Score; });
    EXPECT_EQ(*rank.list, expected);
}

TEST_F(LocalServer, RankListOfflineOnAFreshInstanceIsTheStoredOne) {
    PutMany(3);
    support::LeaderWorld w(server.Url());
    const ListResult online = Rank(w);
    ASSERT_EQ(online.flag, 1);
    // Destroying the board throws away its list in memory, so the offline answer can come only
    // from the stored text. A frame is run before Instance() is asked for a board again.
    w.world->Destroy(w.board->GetObject());
    w.world->RunFrame();
    w.board = GameFirebaseConfig::Instance();
    ASSERT_TRUE(w.board->RankList().empty()) << "a fresh instance";
    // The table name belongs to the board that was destroyed, so the new one has to be given it
    // again.
    w.board->Table = "Leaderboard";
    w.db->FirebaseUrl = "";
    const ListResult offline = Rank(w);
    EXPECT_EQ(offline.flag, 1);
    EXPECT_EQ(offline.list, online.list);
}

// The world is offline, so the stored text is the only possible source. First there is none, then
// there is one whose Items is no list; both must end in flag 0, not in an empty list reported as
// success.
TEST_F(LocalServer, AnEmptyStoredListTextIsNoCopy) {
    support::LeaderWorld w("");
    EXPECT_EQ(Rank(w).flag, 0);
    DataManager::SetHighUser("{\"Items\": 5}");
    EXPECT_EQ(Rank(w).flag, 0) << "unreadable counts as none";
}

// Each id takes two ways through an address: as a path segment when the record is put, and as a
// filter value when it is looked up. An id such as a&orderBy="Score" would alter the query if it
// were not encoded, and the one of 768 bytes is the longest allowed key.
TEST_F(LocalServer, OwnRecordBySocialId) {
    const std::vector<std::string> ids = {"1234567890",
                                          "quo\"te",
                                          "a&orderBy=\"Score\"",
                                          "sp ace",
                                          "back\\slash",
                                          "plus+",
                                          "100%",
                                          "\xc3\xa9\xe6\xbc\xa2",
                                          std::string(768, 'k')};
    for (const std::string& id : ids) Put(Record(id, 7, "owner of " + id));
    Put(Record("other", 9));
    support::LeaderWorld w(server.Url());
    for (const std::string& id : ids) {
        std::optional<std::pair<int, std::optional<LeaderConfig>>> got;
        w.board->GetLeaderMe(id, [&](int flag, std::optional<LeaderConfig> r) { got.emplace(flag, r); });
        ASSERT_TRUE(w.RunUntil([&] { return got.has_value(); }));
        EXPECT_EQ(got->first, 1) << id;
        EXPECT_EQ(got->second, Record(id, 7, "owner of " + id));
    }
    // The database's empty answer is a lookup that worked and found nothing.
    std::optional<std::pair<int, std::optional<LeaderConfig>>> missing;
    w.board->GetLeaderMe("nobody", [&](int flag, std::optional<LeaderConfig> r) { missing.emplace(flag, r); });
    ASSERT_TRUE(w.RunUntil([&] { return missing.has_value(); }));
    EXPECT_EQ(missing->first, 1);
    EXPECT_EQ(missing->second, std::nullopt);
}

// What the own-record lookup makes of each kind of answer: found, none, or failed.
TEST(OwnRecordLookup, OnlyTheEmptyAnswerSaysThereIsNoRecord) {
    // Flag and score together tell three outcomes apart: 1 with a score is a record found, 1
    // without is a lookup that found none, and 0 is a failure. An answer that holds records but
    // not the player's own counts as a failure, so a caller cannot take it to mean that the player
    // has no record yet.
    struct Case {
        const char* name;
        int status;
        std::string body;
        int flag;
        std::optional<int> score;  // of the record handed over
    } const cases[] = {
        {"a record", 200, Answer({Record("me", 40)}), 1, 40},
        {"null", 200, "null", 1, std::nullopt},
        {"an empty object", 200, "{}", 1, std::nullopt},
        {"a bad record before a good one", 200, R"({"x":{"Score":"lots"},"me":)" + Record("me", 41).ToJson() + "}", 1,
         41},
        {"only a bad record", 200, R"({"me":{"Score":1.5,"FbId":"me"}})", 0, std::nullopt},
        // Only the record under the player's key that names the player is the player's.
        {"another player's record", 200, Answer({Record("other", 9000)}), 0, std::nullopt},
        {"another player's record under the player's key", 200, R"({"me":)" + Record("other", 9000).ToJson() + "}", 0,
         std::nullopt},
        {"the player's id under another key", 200, R"({"x":)" + Record("me", 9000).ToJson() + "}", 0, std::nullopt},
        {"another player's record before the own", 200, Answer({Record("other", 9000), Record("me", 42)}), 1, 42},
        {"status 500", 500, "oops", 0, std::nullopt},
        {"status 401", 401, R"({"error":"Permission denied"})", 0, std::nullopt},
        {"not JSON", 200, "<html>", 0, std::nullopt},
        {"an array", 200, "[]", 0, std::nullopt},
        {"an empty body", 200, "", 0, std::nullopt},
        {"a number", 200, "5", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::FakeHttp fake([&](const httplib::Request&, httplib::Response& res) { Body(res, c.status, c.body); });
        support::LeaderWorld w(fake.Url(), "T");
        std::optional<std::pair<int, std::optional<LeaderConfig>>> got;
        w.board->GetLeaderMe("me", [&](int flag, std::optional<LeaderConfig> r) { got.emplace(flag, r); });
        ASSERT_TRUE(w.RunUntil([&] { return got.has_value(); }));
        EXPECT_EQ(got->first, c.flag);
        // Presence is compared first, so a missing or surplus record fails here, and the score is
        // read only when both sides have a value.
        EXPECT_EQ(got->second.has_value(), c.score.has_value());
        if (got->second && c.score) {
            EXPECT_EQ(got->second->Score, *c.score);
        }
    }
}

// A record anyone could have written that cannot be read hides only itself.
TEST(BadRecords, AreLeftOutAndTheRestIsUsed) {
    // The two good records differ in score and stand in rising order, so the expected result needs
    // both a search for the highest and a sort of the list.
    const std::string good1 = Record("g1", 300, "Good One").ToJson();
    const std::string good2 = Record("g2", 900, "Good Two").ToJson();
    // The limits are near misses: 4294967296 would turn into 0 if cut to 32 bits, and -2147483649
    // is one below the smallest 32-bit number. Neither may come through as a wrapped score.
    const std::vector<std::pair<const char*, std::string>> bad = {
        {"a text score", R"({"FbId":"b","Score":"999999","UserName":"x"})"},
        {"a fraction", R"({"FbId":"b","Score":12.5})"},
        {"beyond 32 bits", R"({"FbId":"b","Score":4294967296})"},
        {"below 32 bits", R"({"FbId":"b","Score":-2147483649})"},
        {"an object score", R"({"FbId":"b","Score":{"x":1}})"},
        {"a name that is a number", R"({"FbId":"b","Score":5,"UserName":7})"},
        {"a name that is an object", R"({"FbId":"b","Score":5,"UserName":{}})"},
        {"a number", "77"},
        {"a text", R"("record")"},
        {"an array", "[1,2]"},
        {"true", "true"},
    };
    for (const auto& [name, record] : bad) {
        SCOPED_TRACE(name);
        const std::string answer = R"({"g1":)" + good1 + R"(,"bad\nkey\u001b[31m":)" + record + R"(,"g2":)" + good2 + "}";
        support::FakeHttp fake([&](const httplib::Request&, httplib::Response& res) { Body(res, 200, answer); });
        std::optional<support::LeaderWorld> world(std::in_place, fake.Url(), "T");
        support::LogCapture log;
        const TopResult top = Top(*world);
        EXPECT_EQ(top.flag, 1);
        EXPECT_EQ(top.record, Record("g2", 900, "Good Two"));
        EXPECT_EQ(DataManager::GetBestLeader(), top.record) << "stored";
        const ListResult rank = Rank(*world);
        EXPECT_EQ(rank.flag, 1);
        EXPECT_EQ(rank.list, (Records{Record("g2", 900, "Good Two"), Record("g1", 300, "Good One")}));
        EXPECT_EQ(JsonHelper::FromJson<LeaderConfig>(DataManager::GetHighUser()), *rank.list) << "stored";
        // Merged with the own record as ever.
        DataManager::SetMeLeader(Record("me", 500));
        EXPECT_EQ(Rank(*world).list, (Records{Record("g2", 900, "Good Two"), Record("me", 500),
                                              Record("g1", 300, "Good One")}));
        const auto warnings = log.Texts(engine::LogLevel::Warning);
        // The top player call and the first rank call each read an answer and log one line. The
        // second rank call merges in memory and adds none.
        ASSERT_EQ(warnings.size(), 2u) << "one line per answer";
        // The newline and the escape character in the key are each replaced by a blank before it
        // is logged, and "[31m" is what is left of the sequence.
        EXPECT_EQ(warnings[0], "1 record of the answer cannot be read and is left out: bad key [31m");
        world.reset();
        // Clears the own record set above, so that it cannot carry over into the next case of the
        // loop.
        engine::ActivePrefs().DeleteKey("leader_me");
    }
}

TEST(BadRecords, ManyAreCountedAndTheFirstFewNamed) {
    // Seven bad records come before the good one. All seven are counted, but only the first three
    // keys are named, and the dots stand for the rest, so the line stays short whatever the answer
    // holds.
    std::string answer = "{";
    for (int i = 0; i < 7; ++i) answer += "\"v" + std::to_string(i) + "\":{\"Score\":\"x\"},";
    answer += R"("ok":)" + Record("ok", 1).ToJson() + "}";
    support::FakeHttp fake([&](const httplib::Request&, httplib::Response& res) { Body(res, 200, answer); });
    support::LeaderWorld w(fake.Url(), "T");
    support::LogCapture log;
    EXPECT_EQ(Rank(w).list, Records{Record("ok", 1)});
    EXPECT_EQ(log.Texts(engine::LogLevel::Warning),
              std::vector<std::string>{"7 records of the answer cannot be read and are left out: v0, v1, v2, ..."});
}

// Scores that are text or objects sort above every number in the database: they are
// kept out of the answer and take no place of a player.
TEST_F(LocalServer, RecordsWhoseScoreIsNoNumberTakeNoPlaceOnTheBoard) {
    PutMany(60);
    // Odd numbers get a text score and even ones an object, three objects and two texts in all.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(support::Wire("PUT", server.Url() + "/Leaderboard/v" + std::to_string(i) + ".json",
                                i % 2 ? R"({"Score":"99999"})" : R"({"Score":{"a":1}})")
                      .status,
                  200);
    support::LeaderWorld w(server.Url());
    const TopResult top = Top(w);
    EXPECT_EQ(top.record, Record("r59", 600));
    const ListResult rank = Rank(w);
    ASSERT_TRUE(rank.list);
    // If the five took places among the best fifty, only 45 players would be left and the list
    // would end at r15 with 160. A full fifty ending at r10 with 110 shows that they took none.
    ASSERT_EQ(rank.list->size(), 50u);
    EXPECT_EQ(rank.list->back(), Record("r10", 110));
}

TEST_F(LocalServer, SaveScoreWritesUnderTheStoredIdOnly) {
    support::LeaderWorld w(server.Url());
    std::vector<int> flags;
    // Without a stored id there is no key to write under. The call does nothing and its callback
    // stays silent, which can only be seen by letting some time pass; an empty database reads as
    // "null".
    w.board->SaveScore(Record("x", 10), [&](int f) { flags.push_back(f); });
    w.RunFor(0.2);
    EXPECT_TRUE(flags.empty()) << "no stored id: never called back";
    EXPECT_EQ(support::Wire("GET", server.Url() + "/.json").body, "null");

    // The key comes from the stored id, while the record is sent as given: its own FbId differs
    // and still arrives unchanged in the body.
    DataManager::SetFbId("stored id & more");
    LeaderConfig record = Record("what the caller wrote", 10);
    w.board->SaveScore(record, [&](int f) { flags.push_back(f); });
    ASSERT_TRUE(w.RunUntil([&] { return !flags.empty(); }));
    EXPECT_EQ(flags, std::vector<int>{1});
    EXPECT_EQ(support::Wire("GET", server.Url() + "/Leaderboard/stored%20id%20%26%20more.json").body, record.ToJson());

    record.Score = 20;
    w.board->SaveScore(record);
    // This save had no callback, so the test asks the server until the Score child of the record
    // reads 20.
    EXPECT_TRUE(w.RunUntil([&] {
        return support::Wire("GET", server.Url() + "/Leaderboard/stored%20id%20%26%20more/Score.json").body == "20";
    }));
}

TEST_F(LocalServer, HostileStoredIdsReachNoOtherNode) {
    support::Wire("PUT", server.Url() + "/Config.json", R"({"Banner_Ads":1})");
    // The whole tree is compared at the end, so a write that lands anywhere at all is noticed, not
    // just one that hits Config.
    const std::string before = support::Wire("GET", server.Url() + "/.json").body;
    support::LeaderWorld w(server.Url());
    for (const std::string& id : std::vector<std::string>{"../Config", "/Config", "..", "a/../../Config", "x.json", "$",
                                                          "#", "[0]", "\x01", std::string(769, 'k')}) {
        DataManager::SetFbId(id);
        std::optional<int> flag;
        w.board->SaveScore(Record("evil", 1), [&](int f) { flag = f; });
        // Without a callback a refusal leaves no trace here. This call is covered by the
        // comparison of the trees after the loop.
        w.board->SaveScore(Record("evil", 1));
        ASSERT_TRUE(w.RunUntil([&] { return flag.has_value(); }));
        EXPECT_EQ(*flag, 0) << id;
    }
    w.RunFor(0.2);
    EXPECT_EQ(support::Wire("GET", server.Url() + "/.json").body, before);
}

// The text handed to the callback is the node's JSON exactly as the server sent it; reading it is
// left to the caller.
TEST_F(LocalServer, ConfigurationNodeIsPassedOnUnchanged) {
    support::Wire("PUT", server.Url() + "/Config.json", R"({"adsOver":1})");
    support::LeaderWorld w(server.Url());
    std::optional<std::pair<int, std::string>> got;
    w.board->GetConfigGame([&](int flag, std::string text) { got.emplace(flag, text); });
    ASSERT_TRUE(w.RunUntil([&] { return got.has_value(); }));
    EXPECT_EQ(*got, std::make_pair(1, std::string(R"({"adsOver":1})")));
}

TEST(AnswerReader, UnreadableMembersAreCountedAndNamed) {
    // Of the six members, "a", "d" and "e" are no objects and are counted. "c" is null and is
    // dropped without being counted, while "b" and the empty object "f" are read as records, with
    // missing fields accepted.
    GameFirebaseConfig::Skipped skipped;
    const auto read = GameFirebaseConfig::ReadAnswer(R"({"a":5,"b":{"Score":1},"c":null,"d":"x","e":[],"f":{}})",
                                                     &skipped);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 2u);
    EXPECT_EQ(skipped.count, 3u);
    EXPECT_EQ(skipped.firstKeys, (std::vector<std::string>{"a", "d", "e"}));
    // Members that are all unreadable give no result, whereas members that are all null give an
    // empty list. This is what separates a failed read from an empty node for the callers.
    EXPECT_FALSE(GameFirebaseConfig::ReadAnswer(R"({"a":5})")) << "no member is a record";
    EXPECT_EQ(GameFirebaseConfig::ReadAnswer(R"({"a":null})"), std::vector<LeaderConfig>{});
}

TEST(AnswerReader, RecordsComeInTextOrderWithNullsDropped) {
    // "z" stands before "a" in the text and has to stay there, although sorted keys would swap
    // them. The null member leaves no gap, and the unknown member Extra does not make its record
    // unreadable.
    const auto read = GameFirebaseConfig::ReadAnswer(
        R"({"z":{"FbId":"z","Score":1},"gone":null,"a":{"FbId":"a","Score":2,"Extra":true}})");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0].FbId, "z");
    EXPECT_EQ((*read)[1].FbId, "a");
}

}  // namespace
