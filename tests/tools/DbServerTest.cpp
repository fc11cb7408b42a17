/*
 * Checks the database at two depths: over HTTP against a running server process, and directly on
 * ReadRequest, which takes one request out of a connection's bytes. Each HTTP test builds its own
 * support::DbServer, which starts with no data, so a test writes what it needs with PUT and reads
 * it back with GET. The tests of restarts stop that server with a signal and start it again on the
 * same data file. The ReadRequest tests need no server: they hand it a buffer and look at the
 * status, the bytes taken and the decoded request.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <string>

#include "Server.h"
#include "tests/support/DbServer.h"

namespace {

using nlohmann::json;
using support::Wire;

// With exceptions turned off, text that is not JSON gives a discarded value instead of a throw, so
// a bad answer shows up as a failed expectation in the test that asked.
json Body(const support::WireAnswer& answer) { return json::parse(answer.body, nullptr, false); }

// These texts serve both as request bodies and, spliced into a larger object, as expected answers.
// The comparisons are made on parsed JSON, so spacing does not matter. The scores differ so that
// an order by Score has one clear last record.
const char* RECORD_A = R"({"CountryCode":"DE","FbId":"a","Score":30,"UserName":"Ann"})";
const char* RECORD_B = R"({"CountryCode":"FR","FbId":"b","Score":50,"UserName":"Bob"})";

TEST(DbServer, ListensOnLoopbackAndServesWhatWasPut) {
    support::DbServer server;
    // rfind with position 0 can match only at the start, so 0 means "begins with" and anything
    // else gives npos. The port is left open.
    EXPECT_EQ(server.Url().rfind("http://127.0.0.1:", 0), 0u) << server.Url();

    auto missing = Wire("GET", server.Url() + "/Leaderboard.json");
    EXPECT_EQ(missing.status, 200);
    EXPECT_EQ(missing.body, "null") << "a missing node reads as JSON null";

    auto put = Wire("PUT", server.Url() + "/Leaderboard/a.json", RECORD_A);
    EXPECT_EQ(put.status, 200);
    EXPECT_EQ(Body(put), json::parse(RECORD_A)) << "PUT answers with the stored body";
    EXPECT_EQ(Body(Wire("GET", server.Url() + "/Leaderboard/a.json")), json::parse(RECORD_A));
    // A path may go on below a record down to a single value, which is answered bare: 30, not an
    // object around it.
    EXPECT_EQ(Body(Wire("GET", server.Url() + "/Leaderboard/a/Score.json")), json(30));
    EXPECT_EQ(Body(Wire("GET", server.Url() + "/.json")),
              json::parse(std::string(R"({"Leaderboard":{"a":)") + RECORD_A + "}}"));
}

TEST(DbServer, QueriesAnswerOneObjectOfTheMatchingChildren) {
    support::DbServer server;
    Wire("PUT", server.Url() + "/Leaderboard/a.json", RECORD_A);
    Wire("PUT", server.Url() + "/Leaderboard/b.json", RECORD_B);
    // %22 is a double quote: the value of orderBy is itself a JSON string. Children sort by rising
    // Score, 30 then 50, so the last one is b.
    auto top = Wire("GET", server.Url() + "/Leaderboard.json?orderBy=%22Score%22&limitToLast=1");
    EXPECT_EQ(top.status, 200);
    EXPECT_EQ(Body(top), json::parse(std::string(R"({"b":)") + RECORD_B + "}"));
    auto me = Wire("GET", server.Url() + "/Leaderboard.json?orderBy=%22FbId%22&equalTo=%22a%22");
    EXPECT_EQ(Body(me), json::parse(std::string(R"({"a":)") + RECORD_A + "}"));
    // A node that exists but has no matching child answers {}, while a query on a node that does
    // not exist answers null, as the next request shows.
    auto none = Wire("GET", server.Url() + "/Leaderboard.json?orderBy=%22FbId%22&equalTo=%22zz%22");
    EXPECT_EQ(Body(none), json::object());
    auto missingNode = Wire("GET", server.Url() + "/Leaderboard/none.json?orderBy=%22%24key%22");
    EXPECT_EQ(missingNode.body, "null");
}

// shallow=true names the children without what lies under them (a leaf as it is), so a game
// learns which players have a replay without reading the replays.
TEST(DbServer, ShallowReadsAnswerTheKeysOnly) {
    support::DbServer server;
    Wire("PUT", server.Url() + "/Replays/a.json", R"({"Replay":"T1JOUg==","Score":30})");
    Wire("PUT", server.Url() + "/Replays/b.json", R"({"Replay":"T1JOUg==","Score":50})");
    Wire("PUT", server.Url() + "/Plain.json", "7");
    const struct {
        const char* path;
        // A child is named with true whatever it holds, a leaf gives its own value, and a missing
        // node gives null. Only the value true asks for this: false and yes both get the whole
        // record.
        json want;
    } cases[] = {
        {"/Replays.json?shallow=true", json{{"a", true}, {"b", true}}},
        {"/Replays/a.json?shallow=true", json{{"Replay", true}, {"Score", true}}},
        {"/Replays/a/Score.json?shallow=true", json(30)},
        {"/Replays/zz.json?shallow=true", json(nullptr)},
        {"/Plain.json?shallow=true", json(7)},
        {"/Replays/a.json?shallow=false", json{{"Replay", "T1JOUg=="}, {"Score", 30}}},
        {"/Replays/a.json?shallow=yes", json{{"Replay", "T1JOUg=="}, {"Score", 30}}},
    };
    for (const auto& c : cases) {
        const auto answer = Wire("GET", server.Url() + c.path);
        EXPECT_EQ(answer.status, 200) << c.path;
        EXPECT_EQ(Body(answer), c.want) << c.path;
    }
    // A shallow read is no query.
    const auto mixed = Wire("GET", server.Url() + "/Replays.json?shallow=true&orderBy=%22%24key%22");
    EXPECT_EQ(mixed.status, 400);
    EXPECT_TRUE(Body(mixed).contains("error")) << mixed.body;
}

TEST(DbServer, RefusalsCarryAnErrorBody) {
    support::DbServer server;
    Wire("PUT", server.Url() + "/Leaderboard/a.json", RECORD_A);
    struct Case {
        const char* method;
        std::string path;
        std::string body;
        long status;
        // Only the beginning of the message is compared, so its wording may grow after that point
        // without breaking the row.
        std::string errorStart;
    };
    // Each row breaks one rule: an order by a child without an index, an orderBy that lacks its
    // quotes, a limit with no orderBy, a limit that is no number, an address without .json, a dot
    // or a dollar sign (%24) in a key, a body that is no JSON, and a method that is not served.
    const Case cases[] = {
        {"GET", "/Leaderboard.json?orderBy=%22UserName%22", "", 400,
         R"(Index not defined, add ".indexOn": "UserName", for path "/Leaderboard", to the rules)"},
        {"GET", "/Leaderboard.json?orderBy=Score", "", 400, "orderBy"},
        {"GET", "/Leaderboard.json?limitToLast=5", "", 400, "orderBy must be defined"},
        {"GET", "/Leaderboard.json?orderBy=%22Score%22&limitToLast=x", "", 400, "limitToLast"},
        {"GET", "/Leaderboard", "", 404, "the address must end in .json"},
        {"GET", "/a.b.json", "", 400, "Invalid path"},
        {"PUT", "/Leaderboard/c.json", "{not json", 400, "Invalid data"},
        {"PUT", "/Leaderboard/c.json", R"({"bad.key": 1})", 400, "Invalid data"},
        {"PUT", "/Leaderboard/%24c.json", "1", 400, "Invalid path"},
        {"POST", "/Leaderboard.json", "{}", 405, "only GET and PUT"},
    };
    for (const Case& c : cases) {
        auto answer = Wire(c.method, server.Url() + c.path, c.body);
        EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path;
        const json body = Body(answer);
        // This has to stop the test: body is const, and reading a key that a const json object
        // lacks is undefined.
        ASSERT_TRUE(body.is_object() && body.contains("error")) << answer.body;
        EXPECT_EQ(body["error"].get<std::string>().rfind(c.errorStart, 0), 0u) << body.dump();
    }
    EXPECT_EQ(Body(Wire("GET", server.Url() + "/Leaderboard.json")),
              json::parse(std::string(R"({"a":)") + RECORD_A + "}"))
        << "refused writes changed nothing";
}

// A page on another origin reads and writes as it would the hosted service:
// every answer allows any origin, and the browser's preflight of a PUT with
// a JSON body is allowed without touching the data.
TEST(DbServer, PagesOfOtherOriginsMayReadAndWrite) {
    support::DbServer server;
    const std::string origin = "Origin: http://127.0.0.1:8000";
    auto preflight = Wire("OPTIONS", server.Url() + "/Leaderboard/a.json", "",
                          {origin, "Access-Control-Request-Method: PUT",
                           "Access-Control-Request-Headers: content-type"});
    EXPECT_EQ(preflight.status, 200);
    // The headers are searched as exact text, so the order of the methods and the case of the
    // names count too.
    for (const char* header :
         {"Access-Control-Allow-Origin: *", "Access-Control-Allow-Methods: GET, PUT, POST, OPTIONS",
          "Access-Control-Allow-Headers: Content-Type"})
        EXPECT_NE(preflight.headers.find(header), std::string::npos) << header << " in\n" << preflight.headers;
    EXPECT_EQ(Wire("GET", server.Url() + "/Leaderboard.json").body, "null") << "a preflight writes nothing";

    // Elements of a braced list are evaluated in order, so the PUT is done before the GET whose
    // body is checked as answers[1]. The last request lacks .json and is refused, which shows that
    // refusals carry the header as well.
    const support::WireAnswer answers[] = {
        Wire("PUT", server.Url() + "/Leaderboard/a.json", RECORD_A, {origin, "Content-Type: application/json"}),
        Wire("GET", server.Url() + "/Leaderboard.json", "", {origin}),
        Wire("GET", server.Url() + "/Leaderboard", "", {origin}),
    };
    for (const auto& answer : answers)
        EXPECT_NE(answer.headers.find("Access-Control-Allow-Origin: *"), std::string::npos) << answer.headers;
    EXPECT_EQ(Body(answers[1]), json::parse(std::string(R"({"a":)") + RECORD_A + "}"));
}

TEST(DbServer, KeysArriveDecodedAndNullDeletes) {
    support::DbServer server;
    // The key decodes to "q"& é, with é as the two UTF-8 bytes C3 A9. The escaped & and the space
    // belong to the key and do not end it.
    auto put = Wire("PUT", server.Url() + "/Leaderboard/%22q%22%26%20%C3%A9.json", "7");
    EXPECT_EQ(put.status, 200);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(Body(Wire("GET", server.Url() + "/Leaderboard.json")), (json{{"\"q\"& \xc3\xa9", 7}}));
    Wire("PUT", server.Url() + "/Leaderboard/%22q%22%26%20%C3%A9.json", "null");
    // Leaderboard lost its only child, so it is gone too and the root itself reads as null: no
    // empty object stays behind.
    EXPECT_EQ(Wire("GET", server.Url() + "/.json").body, "null");
}

TEST(DbServer, AnAcknowledgedWriteSurvivesAKilledServer) {
    support::DbServer server;
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(Wire("PUT", server.Url() + "/Leaderboard/p" + std::to_string(i) + ".json",
                       R"({"Score":)" + std::to_string(i) + "}")
                      .status,
                  200);
    // SIGKILL cannot be caught, so nothing can be saved on the way out: what is read after the
    // restart had to be stored before the kill.
    server.Stop(SIGKILL);
    server.Start();
    EXPECT_EQ(Body(Wire("GET", server.Url() + "/Leaderboard.json")).size(), 20u);
    // The scores 0 to 19 are compared as numbers. Compared as text, 9 would come last instead of
    // 19.
    auto back = Wire("GET", server.Url() + "/Leaderboard.json?orderBy=%22Score%22&limitToLast=1");
    EXPECT_EQ(Body(back), json::parse(R"({"p19":{"Score":19}})"));
}

TEST(DbServer, ADataFileThatIsNotJsonStopsItAtStart) {
    support::DbServer server;
    Wire("PUT", server.Url() + "/a.json", "1");
    // The server is stopped before its file is overwritten, so that the next start is what meets
    // the cut-off JSON.
    server.Stop(SIGTERM);
    support::WriteBytes(server.DataFile(), R"({"a":)");
    EXPECT_THROW(server.Start(), std::runtime_error) << "a half-written file is never taken for an empty database";
    EXPECT_EQ(support::ReadBytes(server.DataFile()), R"({"a":)") << "and it is left for the operator to look at";
}

TEST(DbServer, AStopSignalEndsItCleanlyAtAnyMoment) {
    // Right after it said it listens, and again after some traffic.
    support::DbServer server;
    server.Stop(SIGTERM);
    // WIFEXITED holds only for a process that ended by itself. A server that left SIGTERM to its
    // default action would be killed by it and fail here, even though it stopped.
    EXPECT_TRUE(WIFEXITED(server.ExitStatus()) && WEXITSTATUS(server.ExitStatus()) == 0) << server.ExitStatus();
    server.Start();
    Wire("PUT", server.Url() + "/a.json", "1");
    server.Stop(SIGINT);
    EXPECT_TRUE(WIFEXITED(server.ExitStatus()) && WEXITSTATUS(server.ExitStatus()) == 0) << server.ExitStatus();
}

}  // namespace

namespace {

// The reader of a connection's bytes: a request cut anywhere waits for the rest, and a whole
// one takes exactly its own bytes, so the next one on the connection starts where it ends.
TEST(DbRequestRead, ARequestCutAnywhereWaitsForTheRestAndTakesOnlyItsOwnBytes) {
    // The body {"Score":10} is exactly the 12 bytes that Content-Length names. The target carries
    // an escaped space in the path, and a plus sign and an escaped & in the query.
    const std::string put =
        "PUT /Leaderboard/p%201.json?auth=a+b&x=%26 HTTP/1.1\r\nContent-Type: application/json\r\n"
        "Content-Length: 12\r\n\r\n{\"Score\":10}";
    const std::string next = "GET /.json HTTP/1.0\r\n\r\n";
    const ornamodb::ServerOptions options;
    // The cuts run from an empty buffer to one byte short of the whole, so they fall in the
    // request line, in the headers, in the blank line and in the body.
    for (size_t cut = 0; cut < put.size(); ++cut)
        ASSERT_EQ(ornamodb::ReadRequest(std::string_view(put).substr(0, cut), options).status,
                  ornamodb::RequestRead::Status::Partial)
            << "cut at " << cut;
    // The joined string is gone after this statement while the fields of read are checked below,
    // so the result must own its text and not point into the input.
    const ornamodb::RequestRead read = ornamodb::ReadRequest(put + next, options);
    ASSERT_EQ(read.status, ornamodb::RequestRead::Status::Whole);
    EXPECT_EQ(read.bytes, put.size());
    EXPECT_EQ(read.request.method, "PUT");
    EXPECT_EQ(read.request.path, "/Leaderboard/p 1.json") << "a '+' is a space only in the query";
    EXPECT_EQ(read.request.Param("auth"), "a b");
    // The query is split at & before its values are decoded, so %26 stays part of the value and
    // starts no new parameter.
    EXPECT_EQ(read.request.Param("x"), "&");
    EXPECT_EQ(read.request.body, "{\"Score\":10}");
    EXPECT_TRUE(read.keepAlive);
    // Skipping read.bytes puts the view on the first byte of the GET. One byte too many or too few
    // would spoil its method name.
    const ornamodb::RequestRead after = ornamodb::ReadRequest(std::string_view(put + next).substr(read.bytes), options);
    ASSERT_EQ(after.status, ornamodb::RequestRead::Status::Whole);
    EXPECT_FALSE(after.keepAlive) << "HTTP/1.0 closes unless it asks to be kept";
}

// A head past the limit is refused as soon as the reader sees it, not waited on to its end.
TEST(DbRequestRead, AHeadPastItsLimitIs431WhetherItsEndCameOrNot) {
    const ornamodb::ServerOptions options;
    std::string head = "PUT /a.json HTTP/1.1\r\nContent-Length: 1\r\n";
    while (head.size() <= options.maxHeaderBytes) head += "X-Padding: " + std::string(1000, 'h') + "\r\n";
    // The first text has no blank line yet. The second adds one, since head already ends in a line
    // break, and the one byte of body it announced. Both must give the same refusal.
    for (const std::string& bytes : {head, head + "\r\n1"}) {
        const ornamodb::RequestRead read = ornamodb::ReadRequest(bytes, options);
        ASSERT_EQ(read.status, ornamodb::RequestRead::Status::Refused) << bytes.size() << " bytes";
        EXPECT_EQ(read.refusal, 431);
    }
}

TEST(DbRequestRead, ABodyTheClientHoldsBackIsAskedFor) {
    const ornamodb::RequestRead read = ornamodb::ReadRequest(
        "PUT /a.json HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n", ornamodb::ServerOptions{});
    // The head is whole but none of its 5 body bytes came, so the request is still partial. The
    // flag tells this wait apart from an ordinary one: the client may send nothing more until it
    // gets a 100 Continue.
    EXPECT_EQ(read.status, ornamodb::RequestRead::Status::Partial);
    EXPECT_TRUE(read.expectContinue);
}

}  // namespace
