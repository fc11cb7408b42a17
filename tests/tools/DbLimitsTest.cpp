// ornamo-db against clients that ask too much of it: answers past the size an answer may
// have, numbers in any spelling, requests framed two ways at once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/DbServer.h"

namespace {

using nlohmann::json;
using support::Wire;

json Body(const support::WireAnswer& answer) { return json::parse(answer.body, nullptr, false); }

constexpr const char* TOO_LARGE = "Data requested exceeds the maximum size that can be accessed with a single request.";

// One raw loopback exchange, for requests that curl would not send: the answer's bytes as
// they came, until the server closed or `answers` answers came (or 5 s passed).
std::string RawExchange(const std::string& url, const std::string& request) {
    const int port = std::stoi(url.substr(url.rfind(':') + 1));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string in;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            in.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return in;
}

json Leaderboard(int count) {
    json board = json::object();
    for (int i = 0; i < count; ++i)
        board["p" + std::to_string(i)] = {{"CountryCode", "DE"}, {"FbId", "p" + std::to_string(i)}, {"Score", i}, {"UserName", "P"}};
    return board;
}

TEST(DbLimits, AnAnswerPastTheLimitIsRefusedAsTheHostedDatabaseRefusesIt) {
    support::DbServer server(support::DbServer::DEFAULT_RULES, {"--max-answer-records", "100"});
    ASSERT_EQ(Wire("PUT", server.Url() + "/Leaderboard.json", Leaderboard(150).dump()).status, 200);
    struct Case {
        const char* query;
        long status;
        size_t records;  // of a 200
    };
    const Case cases[] = {
        {"/Leaderboard.json?orderBy=%22Score%22&startAt=0", 400, 0},
        {"/Leaderboard.json?orderBy=%22Score%22", 400, 0},
        {"/Leaderboard.json?orderBy=%22Score%22&limitToFirst=101", 400, 0},
        {"/Leaderboard.json?orderBy=%22Score%22&limitToLast=50", 200, 50},
        {"/Leaderboard.json?orderBy=%22Score%22&limitToFirst=100", 200, 100},
        {"/Leaderboard.json?orderBy=%22Score%22&startAt=60", 200, 90},
        {"/Leaderboard.json?orderBy=%22Score%22&startAt=10&limitToLast=1000", 400, 0},
        {"/Leaderboard.json?orderBy=%22FbId%22&equalTo=%22p7%22", 200, 1},
        {"/Leaderboard.json?orderBy=%22%24key%22&startAt=%22%22", 400, 0},
        {"/Leaderboard.json?orderBy=%22%24key%22&limitToFirst=100", 200, 100},
        {"/Leaderboard.json", 400, 0},
        {"/.json", 400, 0},
        {"/Leaderboard/p7.json", 200, 4},
    };
    for (const Case& c : cases) {
        const auto answer = Wire("GET", server.Url() + c.query);
        EXPECT_EQ(answer.status, c.status) << c.query << ": " << answer.body.substr(0, 200);
        if (c.status == 200) {
            EXPECT_EQ(Body(answer).size(), c.records) << c.query;
        } else {
            EXPECT_EQ(Body(answer), (json{{"error", TOO_LARGE}})) << c.query;
        }
    }
}

// Readers looping on the largest query anyone may ask hold no write back: each is refused at
// the cost of the records an answer may hold, and every write goes through beside them.
TEST(DbLimits, WritesGoThroughBesideReadersOfTheWholeLeaderboard) {
    support::DbServer server(support::DbServer::DEFAULT_RULES, {"--max-answer-records", "200"});
    ASSERT_EQ(Wire("PUT", server.Url() + "/Leaderboard.json", Leaderboard(2000).dump()).status, 200);
    std::atomic<bool> done{false};
    std::atomic<int> refusals{0}, others{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!done) {
                const auto answer = Wire("GET", server.Url() + "/Leaderboard.json?orderBy=%22Score%22&startAt=0");
                if (answer.status == 400 && Body(answer) == json{{"error", TOO_LARGE}})
                    ++refusals;
                else
                    ++others;
            }
        });
    }
    for (int i = 0; i < 20; ++i) {
        const json record = {{"CountryCode", "SE"}, {"FbId", "w"}, {"Score", 5000 + i}, {"UserName", "W"}};
        const auto put = Wire("PUT", server.Url() + "/Leaderboard/w.json", record.dump());
        EXPECT_EQ(put.status, 200) << put.body;
    }
    done = true;
    for (std::thread& t : readers) t.join();
    EXPECT_GT(refusals.load(), 0);
    EXPECT_EQ(others.load(), 0) << "every answer to the whole leaderboard is the refusal";
    EXPECT_EQ(Body(Wire("GET", server.Url() + "/Leaderboard/w/Score.json")), json(5019));
}

// The database keeps numbers, not their spelling: a whole number is served as an integer
// however it was written, and a number that is not whole stays as it is.
TEST(DbNumbers, AWholeNumberIsServedAsAnIntegerInAnySpelling) {
    support::DbServer server;
    const std::pair<const char*, const char*> cases[] = {
        {"1e3", "1000"},
        {"1000.0", "1000"},
        {"-4e2", "-400"},
        {"2147483647.0000001", "2147483647"},
        {"-0.0", "0"},
        {"1E+2", "100"},
        {"1.5", "1.5"},
        {"-0.25", "-0.25"},
        {"1e300", "1e+300"},
        {"12", "12"},
        {R"({"Score":3e1,"List":[2.0,0.5]})", R"({"List":[2,0.5],"Score":30})"},
    };
    for (const auto& [written, served] : cases) {
        const auto put = Wire("PUT", server.Url() + "/n.json", written);
        EXPECT_EQ(put.status, 200) << written;
        EXPECT_EQ(put.body, served) << "the answer to the write of " << written;
        EXPECT_EQ(Wire("GET", server.Url() + "/n.json").body, served) << written;
    }
    // The leaderboard's record with its score written as 1e3, and after a restart.
    ASSERT_EQ(Wire("PUT", server.Url() + "/Leaderboard/a.json", R"({"FbId":"a","Score":1e3})").status, 200);
    server.Stop(SIGTERM);
    server.Start();
    EXPECT_EQ(Wire("GET", server.Url() + "/Leaderboard.json?orderBy=%22Score%22&limitToLast=1").body,
              R"({"a":{"FbId":"a","Score":1000}})");
}

// Two Content-Length headers that differ leave the end of the body in doubt: refused, as
// HTTP/1.1 requires. The same length twice is one length.
TEST(DbFraming, TwoDifferentContentLengthsAreRefused) {
    support::DbServer server;
    const std::string twice =
        "PUT /a.json HTTP/1.1\r\nHost: b\r\nContent-Length: 1\r\nContent-Length: 12\r\n\r\n7{\"Score\":10}";
    const std::string answer = RawExchange(server.Url(), twice);
    EXPECT_EQ(answer.rfind("HTTP/1.1 400 ", 0), 0u) << answer;
    EXPECT_NE(answer.find("Content-Length"), std::string::npos) << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
    EXPECT_EQ(Wire("GET", server.Url() + "/a.json").body, "null") << "nothing was written";

    const std::string same =
        "PUT /a.json HTTP/1.1\r\nHost: b\r\nContent-Length: 1\r\ncontent-length: 1\r\nConnection: close\r\n\r\n7";
    EXPECT_EQ(RawExchange(server.Url(), same).rfind("HTTP/1.1 200 ", 0), 0u);
    EXPECT_EQ(Wire("GET", server.Url() + "/a.json").body, "7");
}

}  // namespace
