// The shipped rules (the owners' and the verified board's) judged twice on a table of
// reads and writes each: by targaryen, an independent simulator of the hosted database's
// rules (tools/rules-check, installed by scripts/setup), and by ornamo-db over HTTP with
// real sign-ins (players through the social network, the verifier with its secret). Both
// must give each case the verdict the table expects.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Identity.h"
#include "Journal.h"
#include "ServiceAccount.h"
#include "tests/support/DbServer.h"
#include "tests/support/FakeSocialServer.h"

namespace {

using ornamodb::Json;
using support::Wire;

const std::string SOURCE = ORNAMO_SOURCE_DIR;
const std::string RULES = SOURCE + "/tools/ornamo-db/rules.json";
const std::string TABLE = SOURCE + "/tests/tools/rules-table.json";
const std::string VERIFIED_RULES = SOURCE + "/tools/ornamo-db/verified-rules.json";
const std::string VERIFIED_TABLE = SOURCE + "/tests/tools/verified-rules-table.json";
// The secret goes into a form body unescaped further down, so it must hold only characters that
// need no encoding there, such as letters, digits and hyphens.
constexpr const char* SERVICE_SECRET = "a-secret-of-the-verifier-0123456789";

// {"$repeat": TEXT, "$times": N} stands for TEXT written N times, as check.js reads it.
Json Expand(const Json& value) {
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json& v : value) out.push_back(Expand(v));
        return out;
    }
    if (!value.is_object()) return value;
    // For example, {"$repeat": "ab", "$times": 3} becomes "ababab", and a count of 0 gives an
    // empty string. An object with only one of the two keys, or with a "$repeat" that is not a
    // string, is copied as an ordinary object.
    if (value.contains("$repeat") && value["$repeat"].is_string() && value.contains("$times")) {
        std::string text;
        for (int i = 0; i < value["$times"].get<int>(); ++i) text += value["$repeat"].get<std::string>();
        return text;
    }
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = Expand(it.value());
    return out;
}

// Runs a command and returns what it printed (stdout and stderr) and its exit status.
std::pair<std::string, int> Run(const std::string& command) {
    std::string out;
    // popen reads only the command's stdout, so stderr is joined to it; otherwise the reason for a
    // failure would be missing from the test's message.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return {"popen failed", -1};
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // This is the wait status as pclose gives it, not the plain exit code: on Linux an exit with 1
    // comes back as 256. Compare it only with 0.
    return {out, ::pclose(pipe)};
}

// The verdicts come back in the order the simulator prints them, and CrossCheck pairs them with
// the cases by index. A failure is reported here and gives an empty list, which CrossCheck's size
// check then stops on before it indexes.
std::vector<bool> TargaryenVerdicts(const std::string& rules, const std::string& tableFile) {
    const std::string module = SOURCE + "/tools/rules-check/node_modules/targaryen/package.json";
    if (!std::filesystem::exists(module)) {
        ADD_FAILURE() << "targaryen is not installed in tools/rules-check: run scripts/setup";
        return {};
    }
    // Bounded, so that a node that hangs fails the test instead of holding it.
    const auto [out, status] =
        Run("timeout 60 node '" + SOURCE + "/tools/rules-check/check.js' '" + rules + "' '" + tableFile + "'");
    // Parsing without exceptions turns bad output into a discarded value, which is no object.
    // Since stderr is mixed in, even a stray warning from node makes the answer unreadable and
    // fails the test with the whole output shown.
    const Json answer = Json::parse(out, nullptr, false);
    if (status != 0 || !answer.is_object() || !answer["verdicts"].is_array()) {
        ADD_FAILURE() << "the rules simulator failed (" << status << "): " << out;
        return {};
    }
    return answer["verdicts"].get<std::vector<bool>>();
}

std::string SignInBody(const std::string& accessToken) {
    return Json{{"postBody", "access_token=" + accessToken + "&providerId=facebook.com"},
                {"requestUri", "http://localhost"},
                {"returnSecureToken", true}}
        .dump();
}

// ornamo-db's verdict on every case, each on a fresh copy of the table's data.
std::vector<bool> OrnamoDbVerdicts(const std::string& rules, const Json& table) {
    support::FakeSocialServer social;
    support::TempDir keys("ornamo-keys");
    const std::string keyFile = keys.Write("verifier.key", std::string(SERVICE_SECRET) + "\n");
    std::filesystem::permissions(keyFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace);
    std::vector<std::string> args = {"--social-endpoint", social.Root()};
    // "services" is optional and maps a name that cases use in "auth" to an account name. The
    // accounts all share one key file, and so one secret.
    if (table.contains("services"))
        for (auto it = table["services"].begin(); it != table["services"].end(); ++it) {
            args.push_back("--service-account");
            args.push_back(it.value().get<std::string>() + ":" + keyFile);
        }
    // Declared after the social server and the key directory, the database server is destroyed
    // before them, so neither goes away while it still runs.
    support::DbServer server(support::ReadBytes(rules), args);
    // An empty token stands for no sign-in: the request's URL then gets no auth parameter at all.
    std::map<std::string, std::string> tokens = {{"none", ""}};
    if (table.contains("services"))
        for (auto it = table["services"].begin(); it != table["services"].end(); ++it) {
            const auto answer = Wire("POST", server.Url() + "/v1/token?key=k",
                                     "grant_type=service_account&account=" + it.value().get<std::string>() +
                                         "&secret=" + SERVICE_SECRET,
                                     {"Content-Type: application/x-www-form-urlencoded"});
            const Json signIn = Json::parse(answer.body, nullptr, false);
            if (answer.status != 200 || !signIn.contains("id_token")) {
                ADD_FAILURE() << "the service's sign-in failed: " << answer.body;
                return {};
            }
            tokens[it.key()] = signIn["id_token"];
        }
    std::map<std::string, Json> signIns;
    for (const char* player : {"owner", "other"}) {
        // Both players present the same access token, so the id set here, before each sign-in, is
        // what tells them apart.
        social.userId = table["players"][player];
        const auto answer = Wire("POST", server.Url() + "/v1/accounts:signInWithIdp?key=k",
                                 SignInBody(support::FakeSocialServer::TOKEN));
        signIns[player] = Json::parse(answer.body, nullptr, false);
        if (answer.status != 200 || !signIns[player].contains("idToken")) {
            ADD_FAILURE() << "sign-in failed: " << answer.body;
            return {};
        }
        tokens[player] = signIns[player]["idToken"];
    }
    // With the server's own signing key the test can make tokens whose signature is right and
    // whose times are not.
    const std::string key = support::ReadBytes(ornamodb::SigningKeyFile(server.DataFile()));
    const int64_t now = std::time(nullptr);
    Json claims = {{"iss", ornamodb::TOKEN_ISSUER},
                   {"sub", signIns["owner"]["localId"]},
                   {"iat", now - 7200},
                   {"exp", now - 60},
                   {"firebase", {{"identities", {{"facebook.com", {table["players"]["owner"]}}}}}}};
    tokens["expired"] = ornamodb::SignToken(key, claims);
    // The expiry moves an hour ahead, so that the next token is wrong only in its key and cannot
    // be refused merely for its age.
    claims["exp"] = now + 3600;
    tokens["foreign"] = ornamodb::SignToken(std::string(32, '!'), claims);
    // A reference into a std::map stays valid while further tokens are inserted.
    const std::string& other = tokens["other"];
    // The header and signature of the other player's token are put around the owner's unexpired
    // claims: from A.B.C comes A.X.C, whose signature was made for B and not for X.
    tokens["forged"] = other.substr(0, other.find('.') + 1) + ornamodb::Base64Url(claims.dump()) +
                       other.substr(other.rfind('.'));
    tokens["expired-verifier"] = ornamodb::SignToken(
        key, Json{{"iss", ornamodb::TOKEN_ISSUER}, {"sub", "verifier"}, {"iat", now - 7200}, {"exp", now - 60},
                  {"verifier", true}, {"firebase", {{"identities", Json::object()}, {"sign_in_provider", "custom"}}}});

    const std::string seed = table["data"].dump();
    std::vector<bool> verdicts;
    for (const Json& c : table["cases"]) {
        // The server is down while its files are exchanged. Its signing key is not among those
        // removed, because the tokens made above are used after every restart.
        server.Stop(SIGTERM);
        // The seed as a whole JSON file, which the server turns into its snapshot at start.
        std::filesystem::remove(server.DataFile() + ".journal");
        // A journal left by the case before would hold changes that are not part of the seed.
        // Removing a file that does not exist is no error.
        std::filesystem::remove(server.DataFile() + ".journal.old");
        support::WriteBytes(server.DataFile(), seed);
        server.Start();
        // A name in the table that has no token throws here, instead of passing for a request
        // without a sign-in.
        const std::string& token = tokens.at(c["auth"]);
        const std::string path = c["path"].get<std::string>();
        // The root becomes "/.json", and a path such as "/a/b" becomes "/a/b.json".
        const std::string url = server.Url() + (path == "/" ? "/" : path) + ".json" + (token.empty() ? "" : "?auth=" + token);
        const auto answer = c["op"] == "read" ? Wire("GET", url) : Wire("PUT", url, Expand(c["value"]).dump());
        if (answer.status != 200) {
            // Any status but 200 counts as a refusal in the verdicts, so the exact answer is
            // checked too: a server error must not pass for a denial by the rules.
            EXPECT_EQ(answer.status, 401) << c["name"];
            EXPECT_EQ(answer.body, R"({"error":"Permission denied"})") << c["name"];
            // The journal was removed before this start, so a record found in it now would come
            // from this case.
            size_t written = 0;
            (void)ornamodb::ReadRecords(support::ReadBytes(server.DataFile() + ".journal"),
                                        [&](ornamodb::JournalRecord&&) { ++written; });
            EXPECT_EQ(written, 0u) << c["name"] << ": a refused write changes nothing";
        }
        verdicts.push_back(answer.status == 200);
    }
    return verdicts;
}

void CrossCheck(const std::string& rules, const std::string& tableFile) {
    const Json table = Json::parse(support::ReadBytes(tableFile), nullptr, false);
    ASSERT_TRUE(table.is_object() && table["cases"].is_array());
    const size_t count = table["cases"].size();
    const std::vector<bool> simulated = TargaryenVerdicts(rules, tableFile);
    const std::vector<bool> served = OrnamoDbVerdicts(rules, table);
    // The sizes must match before the loop indexes both lists. ASSERT leaves only this function,
    // which has to return void for it.
    ASSERT_EQ(simulated.size(), count);
    ASSERT_EQ(served.size(), count);
    for (size_t i = 0; i < count; ++i) {
        const Json& c = table["cases"][i];
        const bool expected = c["allowed"];
        // Each side is held against the table rather than against the other, so a mismatch names
        // the one that differs, and both being wrong in the same way still fails.
        EXPECT_EQ(simulated[i], expected) << "targaryen: " << c["name"];
        EXPECT_EQ(served[i], expected) << "ornamo-db: " << c["name"];
    }
}

TEST(RulesCrossCheck, TargaryenAndOrnamoDbGiveEveryCaseTheSameVerdict) { CrossCheck(RULES, TABLE); }

// Replays written by their owners only, records by the verifier only.
TEST(RulesCrossCheck, VerifiedRulesGetTheSameVerdictsFromBoth) { CrossCheck(VERIFIED_RULES, VERIFIED_TABLE); }

}  // namespace
