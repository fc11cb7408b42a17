/*
 * Checks the database's logic in process, without a server: how values and keys rank, how query
 * parameters are parsed and run, which orders need an index, how URL paths split into keys, and
 * how writes reshape the tree. Query tests push raw name and value pairs through ParseQuery and
 * hand the result to SelectKeys, RunQuery or Rules::CheckIndex, so a parsing mistake shows up
 * there too. Refused input is expected as a DbError. Each test builds its own JSON, so they can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "DbQuery.h"

namespace {

using ornamodb::Json;
using Params = std::vector<std::pair<std::string, std::string>>;

// Gives back the keys as a vector, so a test compares rank as well as membership. A parameter list
// that ParseQuery refuses throws here before anything is selected.
std::vector<std::string> Ranked(const Json& node, const Params& params) {
    return ornamodb::SelectKeys(node, ornamodb::ParseQuery(params));
}

// The type decides first: null, false, true, numbers, strings, objects. The two big integers are
// the int64 and uint64 maxima; a comparison that cast both to int64 would turn the second into -1
// and rank it below 0. "10" comes before "9" because strings compare by character, and the UTF-8
// bytes c3 a9 come after "a" only if bytes compare as unsigned.
TEST(DbOrdering, ValuesFollowTheDatabaseOrder) {
    // Each value sorts strictly before every later one.
    const std::vector<Json> ascending = {nullptr,
                                         false,
                                         true,
                                         -5,
                                         -1.5,
                                         0,
                                         2,
                                         2.5,
                                         10,
                                         Json::parse("9223372036854775807"),
                                         Json::parse("18446744073709551615"),
                                         1e20,
                                         "",
                                         "10",
                                         "9",
                                         "A",
                                         "a",
                                         "\xc3\xa9",
                                         Json::object({{"x", 1}})};
    for (size_t i = 0; i < ascending.size(); ++i) {
        EXPECT_EQ(ornamodb::CompareValues(ascending[i], ascending[i]), 0) << ascending[i].dump();
        // Compares each value with all later ones, not just its neighbour, so an order that is not
        // transitive is caught: 19 values give 171 pairs.
        for (size_t j = i + 1; j < ascending.size(); ++j) {
            EXPECT_LT(ornamodb::CompareValues(ascending[i], ascending[j]), 0)
                << ascending[i].dump() << " < " << ascending[j].dump();
            // The swapped call must flip its sign, since a sort given an inconsistent comparison
            // has undefined results.
            EXPECT_GT(ornamodb::CompareValues(ascending[j], ascending[i]), 0);
        }
    }
}

// The JSON library stores 2, 2.0 and an unsigned 7 as different number types. If the type took
// part in the comparison, two children holding the same number would no longer tie and fall back
// to key order.
TEST(DbOrdering, EqualNumbersAreEqualWhateverTheirForm) {
    EXPECT_EQ(ornamodb::CompareValues(Json(2), Json(2.0)), 0);
    EXPECT_EQ(ornamodb::CompareValues(Json(uint64_t{7}), Json(int64_t{7})), 0);
}

// A key counts as an integer only in its plain form and within 32 bits, so 2147483647 ranks by
// value while 2147483648 is text. "-0" and "01" are text as well, as neither is how its number is
// normally written. Among the text keys the characters decide: '-' before '0' before '2' before
// letters.
TEST(DbOrdering, KeysThatAreIntegersComeFirstByValue) {
    const std::vector<std::string> ascending = {"-7", "0",          "2", "10", "2147483647", "-0",
                                                "01", "2147483648", "A", "a",  "b"};
    for (size_t i = 0; i + 1 < ascending.size(); ++i)
        EXPECT_LT(ornamodb::CompareKeys(ascending[i], ascending[i + 1]), 0)
            << ascending[i] << " < " << ascending[i + 1];
}

// The node mixes types under Score on purpose: k3 lacks it and ranks as null, and k1 and k6 share
// 30 so that the tie by key is visible.
TEST(DbQuery, OrderAndFilterTable) {
    const Json node = Json::parse(R"({
        "k1": {"Score": 30, "Name": "b"},
        "k2": {"Score": "thirty"},
        "k3": {"Name": "none"},
        "k4": {"Score": true},
        "k5": {"Score": false},
        "k6": {"Score": 30, "Name": "a"},
        "k7": {"Score": 5.5},
        "k8": {"Score": {"deep": 1}},
        "k9": {"Score": -2}
    })");
    struct Case {
        Params params;
        std::vector<std::string> keys;
    };
    // Bounds are inclusive and work across types. startAt=0 with endAt=30 drops null, the booleans
    // and -2 below, and "thirty" and the object above, leaving 5.5, 30 and 30. A startAt of "a"
    // keeps k8 because objects rank after strings. limitToLast takes from the end but still
    // answers in ascending order, so 3 gives k6, k2, k8.
    const std::vector<Case> cases = {
        // Without the child first, then false, true, numbers, strings, objects; ties by key.
        {{{"orderBy", R"("Score")"}}, {"k3", "k5", "k4", "k9", "k7", "k1", "k6", "k2", "k8"}},
        {{{"orderBy", R"("Score")"}, {"limitToLast", "3"}}, {"k6", "k2", "k8"}},
        {{{"orderBy", R"("Score")"}, {"limitToFirst", "2"}}, {"k3", "k5"}},
        {{{"orderBy", R"("Score")"}, {"equalTo", "30"}}, {"k1", "k6"}},
        {{{"orderBy", R"("Score")"}, {"startAt", "0"}, {"endAt", "30"}}, {"k7", "k1", "k6"}},
        {{{"orderBy", R"("Score")"}, {"startAt", R"("a")"}}, {"k2", "k8"}},
        {{{"orderBy", R"("Score")"}, {"endAt", "true"}}, {"k3", "k5", "k4"}},
        {{{"orderBy", R"("Score")"}, {"equalTo", "null"}}, {"k3"}},
        {{{"orderBy", R"("Score")"}, {"startAt", "0"}, {"limitToFirst", "1"}}, {"k7"}},
        {{{"orderBy", R"("Name")"}, {"equalTo", R"("a")"}}, {"k6"}},
        {{{"orderBy", R"("$key")"}, {"startAt", R"("k5")"}, {"endAt", R"("k7")"}}, {"k5", "k6", "k7"}},
        {{{"orderBy", R"("$key")"}, {"limitToLast", "2"}}, {"k8", "k9"}},
        {{{"orderBy", R"("$key")"}, {"equalTo", R"("k2")"}}, {"k2"}},
        {{{"orderBy", R"("Score")"}, {"equalTo", "12345"}}, {}},
    };
    for (const Case& c : cases) {
        // Spells out the query for a failure message, as the rows have no names.
        std::string label;
        for (const auto& [k, v] : c.params) label += k + "=" + v + " ";
        EXPECT_EQ(Ranked(node, c.params), c.keys) << label;
    }
}

// The leaves c and d have nothing at p/s, so both rank as null and tie by key ahead of b with 1
// and a with 3. By $value the numbers rank before the objects, so the first two are d with 2 and c
// with 7.
TEST(DbQuery, NestedChildPathsAndValues) {
    const Json node = Json::parse(R"({"a": {"p": {"s": 3}}, "b": {"p": {"s": 1}}, "c": 7, "d": 2})");
    EXPECT_EQ(Ranked(node, {{"orderBy", R"("p/s")"}}), (std::vector<std::string>{"c", "d", "b", "a"}));
    EXPECT_EQ(Ranked(node, {{"orderBy", R"("$value")"}, {"limitToFirst", "2"}}), (std::vector<std::string>{"d", "c"}));
}

// A client can tell "nothing matched" from "nothing to search": an object without a match answers
// {}, while a leaf or a missing node answers null.
TEST(DbQuery, AnswersAreObjectsAndNullForLeaves) {
    const ornamodb::Query query = ornamodb::ParseQuery({{"orderBy", R"("Score")"}, {"equalTo", "1"}});
    EXPECT_EQ(ornamodb::RunQuery(Json::parse(R"({"a":{"Score":2}})"), query), Json::object());
    EXPECT_TRUE(ornamodb::RunQuery(Json(5), query).is_null());
    EXPECT_TRUE(ornamodb::RunQuery(Json(), query).is_null());
}

TEST(DbQuery, MalformedQueriesAreRefused) {
    // Rows without a remark cover limits that are zero, negative, followed by text or beyond 32
    // bits, both limits at once, equalTo together with a range bound, bounds that are broken JSON,
    // an object or an array, a number as bound for $key, and a name given twice.
    const std::vector<Params> bad = {
        {{"orderBy", "Score"}},           // not a JSON text
        {{"orderBy", "5"}},               // not a text at all
        {{"orderBy", R"("")"}},           // no path
        {{"orderBy", R"("a.b")"}},        // not a key
        {{"orderBy", R"("$priority")"}},  // not served
        {{"limitToLast", "5"}},           // a filter without an order
        {{"orderBy", R"("Score")"}, {"limitToLast", "0"}},
        {{"orderBy", R"("Score")"}, {"limitToLast", "-1"}},
        {{"orderBy", R"("Score")"}, {"limitToLast", "5x"}},
        {{"orderBy", R"("Score")"}, {"limitToLast", "99999999999"}},
        {{"orderBy", R"("Score")"}, {"limitToFirst", "1"}, {"limitToLast", "1"}},
        {{"orderBy", R"("Score")"}, {"equalTo", "1"}, {"startAt", "0"}},
        {{"orderBy", R"("Score")"}, {"equalTo", "\"open"}},
        {{"orderBy", R"("Score")"}, {"startAt", "{}"}},
        {{"orderBy", R"("Score")"}, {"endAt", "[1]"}},
        {{"orderBy", R"("$key")"}, {"startAt", "1"}},
        {{"orderBy", R"("Score")"}, {"orderBy", R"("Score")"}},
    };
    for (const Params& params : bad) {
        std::string label;
        for (const auto& [k, v] : params) label += k + "=" + v + " ";
        EXPECT_THROW((void)ornamodb::ParseQuery(params), ornamodb::DbError) << label;
    }
    EXPECT_NO_THROW((void)ornamodb::ParseQuery({{"print", "pretty"}, {"shallow", "x"}})) << "unknown names are ignored";
}

TEST(DbRules, OrderingByAChildNeedsItsIndex) {
    // The rules give .indexOn both as a list and as a single string, and both forms must work. An
    // order by $value is covered by an index named .value.
    const auto rules = ornamodb::Rules::Parse(Json::parse(
        R"({"rules": {"Leaderboard": {".indexOn": ["Score", "FbId"]}, "users": {"$uid": {".indexOn": "age"}},
            "values": {".indexOn": ".value"}}})"));
    auto check = [&](const ornamodb::Path& path, const std::string& order) {
        rules.CheckIndex(path, ornamodb::ParseQuery({{"orderBy", order}}));
    };
    EXPECT_NO_THROW(check({"Leaderboard"}, R"("Score")"));
    EXPECT_NO_THROW(check({"Leaderboard"}, R"("FbId")"));
    EXPECT_NO_THROW(check({"Leaderboard"}, R"("$key")")) << "keys need no index";
    EXPECT_NO_THROW(check({"users", "u1"}, R"("age")")) << "a $name rule covers every key";
    EXPECT_NO_THROW(check({"values"}, R"("$value")"));
    // A try block instead of EXPECT_THROW, because the text and the status are checked too. FAIL
    // records the failure and returns; it throws nothing by default, so the catch below cannot
    // swallow it.
    try {
        check({"Leaderboard"}, R"("UserName")");
        FAIL() << "no index on UserName";
    } catch (const ornamodb::DbError& e) {
        EXPECT_EQ(std::string(e.what()),
                  R"(Index not defined, add ".indexOn": "UserName", for path "/Leaderboard", to the rules)");
        EXPECT_EQ(e.status, 400);
    }
    // An index holds only for the path that declares it: neither a sibling without rules nor the
    // root above gains from Leaderboard's.
    EXPECT_THROW(check({"Other"}, R"("Score")"), ornamodb::DbError);
    EXPECT_THROW(check({}, R"("Score")"), ornamodb::DbError);
    EXPECT_THROW(ornamodb::Rules::Parse(Json::parse("[]")), ornamodb::DbError);
}

TEST(DbPaths, KeysAndPaths) {
    EXPECT_EQ(ornamodb::ParsePath("/Leaderboard/abc.json"), (ornamodb::Path{"Leaderboard", "abc"}));
    EXPECT_EQ(ornamodb::ParsePath("/.json"), ornamodb::Path{});
    // Empty segments are dropped, so doubled and trailing slashes do not create empty keys.
    EXPECT_EQ(ornamodb::ParsePath("/a//b/.json"), (ornamodb::Path{"a", "b"}));
    EXPECT_EQ(ornamodb::ParsePath("/a b/\"q\"&x.json"), (ornamodb::Path{"a b", "\"q\"&x"}));
    // In turn: no .json ending, a dot inside a key, a dot-dot segment, the reserved characters $,
    // # and [, a control character, and a byte that is not valid UTF-8.
    for (const char* bad :
         {"/a", "/a.b.json", "/../x.json", "/a/$b.json", "/a#.json", "/a[1].json", "/a\x01.json", "/\xff.json"})
        EXPECT_THROW((void)ornamodb::ParsePath(bad), ornamodb::DbError) << bad;
    // Tests both sides of the limit: 768 characters pass and 769 do not.
    EXPECT_TRUE(ornamodb::IsValidKey(std::string(768, 'k')));
    EXPECT_FALSE(ornamodb::IsValidKey(std::string(769, 'k')));
    EXPECT_FALSE(ornamodb::IsValidKey(""));
}

TEST(DbWrites, PutReplacesDeletesAndPrunes) {
    // Starts as null, the empty database; the first Put has to create T on the way to a.
    Json root;
    EXPECT_EQ(ornamodb::Put(root, {"T", "a"}, Json{{"Score", 1}}), (Json{{"Score", 1}}));
    ornamodb::Put(root, {"T", "b"}, Json{{"Score", 2}, {"Gone", nullptr}, {"Empty", Json::object()}});
    EXPECT_EQ(root, Json::parse(R"({"T":{"a":{"Score":1},"b":{"Score":2}}})")) << "nulls and empty objects vanish";
    ornamodb::Put(root, {"T", "a"}, Json{{"Name", "x"}});
    EXPECT_EQ(*ornamodb::Find(root, {"T", "a"}), (Json{{"Name", "x"}})) << "a write replaces the whole record";
    // Deleting a leaves T with b, so T stays. Deleting b next empties T, which takes T and then
    // the root with it.
    EXPECT_TRUE(ornamodb::Put(root, {"T", "a"}, nullptr).is_null());
    EXPECT_TRUE(ornamodb::Put(root, {"T", "b"}, Json::object()).is_null());
    EXPECT_TRUE(root.is_null()) << "a node left empty goes with its last child";
    ornamodb::Put(root, {"x"}, 5);
    ornamodb::Put(root, {"x", "y"}, 6);
    EXPECT_EQ(root, Json::parse(R"({"x":{"y":6}})")) << "a leaf on the way becomes a node";
}

TEST(DbWrites, ValuesAreCheckedBeforeWriting) {
    // Objects inside arrays are accepted, and the two refusals below show that keys are checked at
    // the top level and deeper down.
    EXPECT_NO_THROW(ornamodb::CheckValue(Json::parse(R"({"a": {"b": [1, {"c": 2}]}})"), 1));
    EXPECT_THROW(ornamodb::CheckValue(Json::parse(R"({"a.b": 1})"), 0), ornamodb::DbError);
    EXPECT_THROW(ornamodb::CheckValue(Json::parse(R"({"x": {"$y": 1}})"), 0), ornamodb::DbError);
    Json deep = 1;
    // Wraps the value in 40 objects whose only key, d, is valid, so the nesting alone can be the
    // reason for the refusal.
    for (int i = 0; i < 40; ++i) deep = Json{{"d", deep}};
    EXPECT_THROW(ornamodb::CheckValue(deep, 0), ornamodb::DbError);
}

}  // namespace
