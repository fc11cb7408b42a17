/*
 * Checks in process how access-rule documents are parsed and how they judge reads and writes. Rule
 * texts, written inline or read from the source tree, go through AccessRules::Parse; the result is
 * asked CanRead or CanWrite with a tree, a path and the signed-in claims, where a null pointer
 * means that no one signed in. Expected verdicts stand beside the calls, come from a JSON table,
 * or are gained by judging the same data in two forms. Refused rule texts are compared by their
 * message. The tests share no state, so their order does not matter.
 */
#include "AccessRules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Identity.h"

namespace {

using ornamodb::AccessRules;
using ornamodb::DbError;
using ornamodb::Json;
using ornamodb::Path;
using ornamodb::Snapshot;

Json ReadJsonFile(const std::string& file) {
    std::ifstream in(file);
    // With exceptions off, a missing or malformed file gives a discarded value instead of a throw;
    // callers notice it because it is not an object.
    return Json::parse(in, nullptr, false);
}

Json ShippedRules() { return ReadJsonFile(std::string(ORNAMO_SOURCE_DIR) + "/tools/ornamo-db/rules.json"); }

// Malformed JSON throws the JSON library's own error here, not DbError, so a slip in a test's text
// is not mistaken for a refused rule.
AccessRules Rules(const std::string& text) { return AccessRules::Parse(Json::parse(text)); }

// Gives the message of the DbError that parsing raised. Accepted rules give "(taken)", which
// equals none of the expected messages, so a rule wrongly let through fails the comparison.
std::string RefusalOf(const std::string& text) {
    try {
        (void)Rules(text);
    } catch (const DbError& e) {
        return e.what();
    }
    return "(taken)";
}

TEST(AccessRules, TheShippedRulesAreRead) {
    EXPECT_NO_THROW((void)AccessRules::Parse(ShippedRules()));
    // The second shipped document is judged with a null auth: a write that no one signed must pass
    // under it.
    const AccessRules open =
        AccessRules::Parse(ReadJsonFile(std::string(ORNAMO_SOURCE_DIR) + "/tools/ornamo-db/open-rules.json"));
    EXPECT_TRUE(open.CanWrite(Json(), {"Leaderboard", "x"}, Json(1), nullptr)) << "the rules for unsigned games";
}

// Messages are compared whole: the node's path, the rule kind, then a column counted from 1 inside
// the expression text. In "auth.uid == 'x' ? true : false" the '?' is the 17th character, hence
// column 17. A rule that ends too early is reported one past its end: "auth != null &&" has 15
// characters, so column 16.
TEST(AccessRules, AnythingItCannotCheckIsRefusedWithItsPlace) {
    struct Case {
        const char* rules;
        const char* refusal;
    };
    const Case cases[] = {
        {R"j({"rules": {".read": "now < 5"}})j", "/.read, column 1: the name 'now' is not supported by this server"},
        {R"j({"rules": {"a": {".write": "auth.uid == 'x' ? true : false"}}})j", "/a/.write, column 17: unexpected '?'"},
        {R"j({"rules": {".write": "newData.val().contains('x')"}})j",
         "/.write, column 15: the method contains() is not supported by this server"},
        {R"j({"rules": {".write": "newData.parent().exists()"}})j",
         "/.write, column 9: the method parent() is not supported by this server"},
        {R"j({"rules": {".read": "newData.exists()"}})j", "/.read, column 1: newData is known only to .write and .validate"},
        {R"j({"rules": {"a": {"$x": {".validate": "$y == 'b'"}}}})j",
         "/a/$x/.validate, column 1: unknown variable $y (no key of the path is called so)"},
        {R"j({"rules": {".validate": "data.Score > 1"}})j",
         "/.validate, column 6: a snapshot has no member 'Score' (child('Score') reads a child)"},
        {R"j({"rules": {".read": "1 + 2"}})j", "/.read, column 1: the rule is a number, not a boolean"},
        {R"j({"rules": {".write": "auth != null &&"}})j", "/.write, column 16: the rule ends where a value was expected"},
        {R"j({"rules": {".write": "root.child('x').val() = 1"}})j", "/.write, column 23: unexpected '='"},
        {R"j({"rules": {".read": "'abc'[0] == 'a'"}})j", "/.read, column 6: '[ ]' cannot be used on a text"},
        {R"j({"rules": {".read": "!5"}})j", "/.read, column 1: '!' cannot take a number"},
        {R"j({"rules": {".read": "data.val().matches(/(a/)"}})j", "/.read, column 20: the regular expression is not valid"},
        {R"j({"rules": {".read": "data.val().matches(/a/g)"}})j",
         "/.read, column 23: the regular expression flag 'g' is not supported"},
        {R"j({"rules": {".read": "data.exists(1)"}})j", "/.read, column 13: expected ')'"},
        {R"j({"rules": {".read": "data.hasChildren('a')"}})j", "/.read, column 18: hasChildren() takes a list of names in [ ]"},
        {R"j({"rules": {".write": 5}})j", "/.write: a rule is true, false or an expression in a text"},
        {R"j({"rules": {"a": {".value": true}}})j", "/a/.value: the rule kind .value is not supported by this server"},
        {R"j({"rules": {"$a": {}, "$b": {}}})j", "/$b: a node has at most one \"$\" key"},
        {R"j({"rules": {"$a": {"$a": {}}}})j", "/$a/$a: $a is already a key of this path"},
        {R"j({"rules": {"a": 1}})j", "/a: the rules of a node are an object"},
        {R"j({"rules": {}, "more": 1})j", "the rules document holds more than its \"rules\" object"},
    };
    for (const Case& c : cases) EXPECT_EQ(RefusalOf(c.rules), c.refusal) << c.rules;
    // A hundred opening parentheses are refused at the 65th, so the nesting is bounded while
    // parsing and a hostile depth cannot exhaust the stack.
    const std::string deep = std::string(100, '(') + "true" + std::string(100, ')');
    // rfind with position 0 matches only at the start, which makes this a prefix test: whatever
    // follows the message is left open.
    EXPECT_EQ(RefusalOf(R"j({"rules": {".read": ")j" + deep + R"j("}})j").rfind("/.read, column 65: the expression is nested too deeply", 0), 0u);
    // Thirty levels are still accepted, and the parsed rule must also evaluate to true, not merely
    // parse.
    const std::string shallow = std::string(30, '(') + "true" + std::string(30, ')');
    EXPECT_TRUE(Rules(R"j({"rules": {".read": ")j" + shallow + R"j("}})j").CanRead(Json(), {}, nullptr));
}

// The tree as it would be once written, seen through the overlay, equals what the
// write stores, node by node.
TEST(AccessRules, TheWrittenTreeIsSeenWithoutCopyingIt) {
    struct Case {
        const char* root;
        Path path;
        const char* value;
    };
    // The writes replace a leaf, delete one with and without siblings left, pass through a number
    // (a is 5, the write goes to a/b/c), start from an empty tree, replace the root, and replace a
    // whole subtree.
    const Case cases[] = {
        {R"j({"a": {"b": 1, "c": 2}, "d": 3})j", {"a", "b"}, "5"},
        {R"j({"a": {"b": 1, "c": 2}, "d": 3})j", {"a", "b"}, "null"},
        {R"j({"a": {"b": 1}, "d": 3})j", {"a", "b"}, "null"},
        {R"j({"a": {"b": 1}})j", {"a", "b"}, "null"},
        {R"j({"a": 5})j", {"a", "b", "c"}, R"j({"x": true})j"},
        {"null", {"a", "b"}, R"j({"x": "y"})j"},
        {R"j({"a": {"b": 1}})j", {}, R"j({"z": 1})j"},
        {R"j({"a": {"b": 1}})j", {"a"}, R"j({"b": 2, "c": {"d": 3}})j"},
    };
    for (const Case& c : cases) {
        const Json root = Json::parse(c.root);
        Json value = Json::parse(c.value);
        // The value is pruned before it goes to both sides, so the real write and the overlay
        // start from the same input.
        ornamodb::Prune(value);
        // The reference result: a copy that really is written to, against which the overlay is
        // compared.
        Json expected = root;
        ornamodb::Put(expected, c.path, value);
        const Snapshot after = Snapshot::After(root, c.path, value);
        EXPECT_EQ(after.Val(), expected) << c.root << " + " << c.value;
        EXPECT_EQ(after.Exists(), !expected.is_null());
        // These places lie above, at, beneath and beside the written paths, and some exist in
        // neither tree. Where the overlay passes from the old tree into the new value is where it
        // could go wrong.
        for (const char* child : {"a", "a/b", "a/c", "a/b/c", "a/b/c/x", "d", "z", "a/c/d"}) {
            const Json* want = ornamodb::Find(expected, ornamodb::ParsePath(std::string("/") + child + ".json"));
            const Snapshot at = after.ChildPath(child);
            EXPECT_EQ(at.Exists(), want != nullptr && !want->is_null()) << c.root << " + " << c.value << " at " << child;
            // A place that is absent must read as null, the same as a stored null would.
            EXPECT_EQ(at.Val(), want ? *want : Json()) << c.root << " + " << c.value << " at " << child;
        }
        // The text is parsed afresh for this, since comparing root with itself would prove
        // nothing.
        EXPECT_EQ(Json::parse(c.root), root) << "the stored tree is left alone";
    }
}

TEST(AccessRules, ReadAndWriteCascadeAndValidateHoldsAtEveryWrittenNode) {
    // Under "open" a child tries to take back its parent's grant, under "some" the grant sits
    // below the node, and under "typed" writing is granted throughout, so that its refusals can
    // come only from .validate.
    const AccessRules rules = Rules(R"j({"rules": {
        "open": {".read": true, ".write": true, "shut": {".read": false, ".write": false}},
        "some": {"$k": {".read": "$k == 'yes'"}},
        "typed": {".write": true, ".validate": "newData.hasChildren(['n'])",
                  "n": {".validate": "newData.isNumber()"},
                  "deep": {"$x": {".validate": "newData.isString() && newData.val() == $x"}}}
    }})j");
    // The data matter to the verdicts below: "typed" holds o beside n, so it still exists once n
    // is deleted.
    const Json root = Json::parse(R"j({"open": {"shut": 1}, "some": {"yes": 1, "no": 2}, "typed": {"n": 1, "o": 2}})j");
    EXPECT_TRUE(rules.CanRead(root, {"open", "shut"}, nullptr)) << "a parent's grant reaches below";
    EXPECT_TRUE(rules.CanWrite(root, {"open", "shut"}, Json(2), nullptr));
    EXPECT_TRUE(rules.CanRead(root, {"some", "yes"}, nullptr));
    EXPECT_FALSE(rules.CanRead(root, {"some", "no"}, nullptr));
    EXPECT_FALSE(rules.CanRead(root, {"some"}, nullptr)) << "a child's grant does not reach up";
    EXPECT_FALSE(rules.CanRead(root, {}, nullptr));
    EXPECT_FALSE(rules.CanWrite(root, {"none"}, Json(1), nullptr)) << "no rule is no grant";

    // Both levels pass: n is a number, and deep/a holds the text "a", equal to its own key as $x
    // demands.
    EXPECT_TRUE(rules.CanWrite(root, {"typed"}, Json::parse(R"j({"n": 2, "deep": {"a": "a"}})j"), nullptr));
    EXPECT_FALSE(rules.CanWrite(root, {"typed"}, Json::parse(R"j({"n": "2"})j"), nullptr)) << "a child's .validate";
    EXPECT_FALSE(rules.CanWrite(root, {"typed"}, Json::parse(R"j({"n": 2, "deep": {"a": "b"}})j"), nullptr))
        << "a grandchild's .validate, with its own $ key";
    // With n deleted, "typed" is left with o alone, so hasChildren(['n']) is false on the node
    // above the written one.
    EXPECT_FALSE(rules.CanWrite(root, {"typed", "n"}, Json(nullptr), nullptr)) << "the parent's .validate sees the result";
    // The written value says nothing of n, yet the parent's check passes, because newData there is
    // the merged result and still has the stored n.
    EXPECT_TRUE(rules.CanWrite(root, {"typed", "m"}, Json(1), nullptr)) << "no rule for m: only its parent's";
    EXPECT_TRUE(rules.CanWrite(root, {"typed"}, Json(nullptr), nullptr)) << ".validate does not judge a deletion";

    // Rules constructed without a document grant everything, unlike a parsed document that has no
    // rule for the path, which grants nothing.
    EXPECT_TRUE(AccessRules().CanWrite(root, {"x"}, Json(1), nullptr)) << "without rules everything is open";
}

TEST(AccessRules, ARuleThatCannotBeEvaluatedIsFalseEvenUnderNot) {
    // In a, token has no "missing", so reading "deeper" from it fails; if that counted as a plain
    // false, the '!' would turn it into a grant. In c the right side of || is true for this user,
    // yet the failed comparison on the left voids the whole rule.
    const AccessRules rules = Rules(R"j({"rules": {
        "a": {".read": "!(auth.token.missing.deeper == 1)"},
        "b": {".read": "auth.token.n > 'text'"},
        "c": {".read": "!(auth.token.n > 'text') || auth.uid == 'u'"}
    }})j");
    // n is a number, so comparing it with a text by '>' is the failure that b and c rely on.
    const Json auth = Json::parse(R"j({"uid": "u", "token": {"n": 1}})j");
    const Json root;
    EXPECT_FALSE(rules.CanRead(root, {"a"}, &auth));
    EXPECT_FALSE(rules.CanRead(root, {"b"}, &auth));
    EXPECT_FALSE(rules.CanRead(root, {"c"}, &auth));
    EXPECT_FALSE(rules.CanRead(root, {"a"}, nullptr)) << "auth is null when no one signed in";
}

// The shared table of reads and writes, judged in process on the shipped rules; the
// `auth` of each comes from a token checked as the server checks it.
TEST(AccessRules, TheShippedRulesJudgeTheTable) {
    const Json table = ReadJsonFile(std::string(ORNAMO_SOURCE_DIR) + "/tests/tools/rules-table.json");
    // Stops here when the table could not be read or parsed, before its members are used.
    ASSERT_TRUE(table.is_object());
    const AccessRules rules = AccessRules::Parse(ShippedRules());
    // Two different signing keys: the server side verifies with the first, and the "foreign" token
    // is signed with the second.
    const std::string key(32, 'k'), otherKey(32, 'o');
    // A fixed clock, passed to VerifyToken as well, keeps the expiry cases exact on whatever day
    // the test runs.
    const int64_t now = 1'700'000'000;
    auto claims = [&](const std::string& socialId, int64_t exp) {
        return Json{{"iss", ornamodb::TOKEN_ISSUER},
                    {"aud", ornamodb::TOKEN_AUDIENCE},
                    {"sub", "uid-" + socialId},
                    {"iat", now - 10},
                    {"exp", exp},
                    {"firebase", {{"identities", {{"facebook.com", {socialId}}}}}}};
    };
    const std::string owner = table["players"]["owner"], other = table["players"]["other"];
    // The names are those the table uses in "auth". "expired" ends exactly at now, the edge of its
    // lifetime, while the others have 60 seconds left.
    std::map<std::string, std::string> tokens = {
        {"none", ""},
        {"owner", ornamodb::SignToken(key, claims(owner, now + 60))},
        {"other", ornamodb::SignToken(key, claims(other, now + 60))},
        {"expired", ornamodb::SignToken(key, claims(owner, now))},
        {"foreign", ornamodb::SignToken(otherKey, claims(owner, now + 60))},
    };
    {
        // The other player's token with the owner's id put into its claims.
        const std::string real = tokens["other"];
        // A token is three parts joined by dots. Everything between the first and the last dot is
        // replaced by new claims, while the header and the old signature stay, so the signature no
        // longer belongs to the content.
        const size_t a = real.find('.'), b = real.rfind('.');
        tokens["forged"] = real.substr(0, a + 1) + ornamodb::Base64Url(claims(owner, now + 60).dump()) + real.substr(b);
    }
    // This is the library's type, not the helper function Rules above; it is left empty because no
    // case here needs an index.
    ornamodb::Rules indexes;
    ornamodb::Tree tree(indexes);
    // The empty path is the root, so the tree takes the table's whole data in one write.
    tree.Write({}, table["data"]);
    for (const Json& c : table["cases"]) {
        // at() throws on an unknown name, so a misspelt "auth" in the table fails the test instead
        // of passing as unsigned.
        const auto verified = ornamodb::VerifyToken(key, tokens.at(c["auth"]), now);
        const Json auth = verified ? ornamodb::AuthOf(*verified) : Json();
        const Path path = ornamodb::ParsePath(c["path"].get<std::string>() + ".json");
        // A write case without a "value" is a deletion, as null stands for no data.
        Json value = c.value("value", Json());
        ornamodb::Prune(value);
        // A token that failed verification gives a null pointer, not an empty object, so the rules
        // see auth as null.
        const bool allowed = c["op"] == "read" ? rules.CanRead(table["data"], path, verified ? &auth : nullptr)
                                               : rules.CanWrite(table["data"], path, value, verified ? &auth : nullptr);
        EXPECT_EQ(allowed, c["allowed"].get<bool>()) << c["name"];
        // The server judges its own tree in place, records kept as texts: the same verdicts.
        const bool inTree = c["op"] == "read" ? rules.CanRead(tree, path, verified ? &auth : nullptr)
                                              : rules.CanWrite(tree, path, value, verified ? &auth : nullptr);
        EXPECT_EQ(inTree, c["allowed"].get<bool>()) << c["name"] << " on the server's tree";
    }
}

// Rules that look into the tree every way a rule can, judged on a JSON value and on the
// server's tree (interior nodes, records kept as texts, a write into a kept text).
TEST(AccessRules, TheServersTreeIsJudgedAsItsJson) {
    const Json data = Json::parse(R"j({"L": {"a": {"S": 5, "N": "x"}, "b": {"S": 7, "N": "y"}}, "C": {"k": 1}})j");
    ornamodb::Rules indexes;
    ornamodb::Tree tree(indexes);
    tree.Write({}, data);
    const char* rules[] = {
        "root.child('L/a/S').val() == 5",
        "root.child('L').hasChildren(['a', 'b'])",
        "root.child('L').val().a.S == 5",
        "data.exists() && data.hasChildren()",
        "!data.exists() || data.child('S').isNumber()",
        "newData.child('S').val() >= data.child('S').val()",
        "root.child('C/k').val() == 1 && !root.child('C/z').exists()",
    };
    // A record, a leaf inside it, a record that does not exist, a branch without a write rule, and
    // the root.
    const Path paths[] = {{"L", "a"}, {"L", "a", "S"}, {"L", "c"}, {"C"}, {}};
    // At L/a, where S is 5, the rule that compares the two S values passes for the first value (9
    // >= 5) and fails for the last (1 >= 5). The null is a deletion.
    const Json values[] = {Json::parse(R"j({"S": 9})j"), Json(3), Json(), Json::parse(R"j({"S": 1, "N": "z"})j")};
    for (const char* rule : rules) {
        AccessRules parsed;
        try {
            // The rule becomes the .write of L/$p, so data and newData are the record there, even
            // when the write goes deeper, to its S.
            parsed = Rules(std::string(R"j({"rules": {".read": true, "L": {"$p": {".write": ")j") + rule + R"j("}}}})j");
        } catch (const DbError&) {
            continue;  // a rule the reader refuses is tested above
        }
        for (const Path& path : paths) {
            // No verdict is written down here: the test demands agreement between the two forms,
            // not a particular answer.
            EXPECT_EQ(parsed.CanRead(tree, path, nullptr), parsed.CanRead(data, path, nullptr)) << rule;
            for (const Json& value : values)
                EXPECT_EQ(parsed.CanWrite(tree, path, value, nullptr), parsed.CanWrite(data, path, value, nullptr))
                    << rule << " at " << path.size();
        }
    }
}

}  // namespace
