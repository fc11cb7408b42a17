/*
 * Drives a real ornamo-db process over HTTP, stops or kills it, and compares what it serves after
 * a restart with what it had acknowledged. Wire makes single requests, Writer gives each writing
 * thread its own curl connection, and Socket sends raw bytes where timing, pipelining or
 * unfinished requests matter. The durability tests also rewrite the data file or its journal
 * between a stop and the next start; files must be touched only in that gap. One connection test
 * runs HttpServer inside the test process instead, to set its idle limit.
 */
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "Journal.h"
#include "Server.h"
#include "tests/support/DbServer.h"

namespace {

using nlohmann::json;
using support::Wire;

// An answer that is not JSON gives a discarded value instead of a throw, so the comparison that
// follows fails and names the place.
json Body(const support::WireAnswer& answer) { return json::parse(answer.body, nullptr, false); }

// Takes the digits after the last colon, so a base URL ending in ":8123" gives 8123.
int PortOf(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

// A raw loopback connection, for what curl would hide: idle and half-sent requests, pipelining.
class Socket {
public:
    // A failed connect does not throw; it is kept in connected_, which Connected() reports.
    explicit Socket(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Socket() { ::close(fd_); }
    [[nodiscard]] bool Connected() const { return connected_; }
    // MSG_NOSIGNAL turns a write to a closed connection into a plain failure; without it SIGPIPE
    // would end the test program. The socket blocks, so a count short of the whole text means that
    // the connection broke.
    bool Send(const std::string& bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()); }
    // Reads until `answers` whole answers (with Content-Length) arrived, the peer closed, or
    // 30 s passed (a hang: a loaded machine may be slow, never that slow).
    std::string Receive(int answers) {
        std::string in;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Count(in) < answers && std::chrono::steady_clock::now() < deadline) {
            // Waiting in slices of 50 ms lets the loop look at its deadline even when the peer
            // stays silent.
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            // Zero is an orderly close and a negative value an error; both end the reading, and
            // the caller gets what had arrived, which may be fewer answers than it asked for.
            if (n <= 0) break;
            in.append(buffer, static_cast<size_t>(n));
        }
        return in;
    }
    // Waits at most `limit` for the peer to close the connection; true when it did.
    bool ClosedWithin(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buffer[4096];
            // Bytes that still arrive are thrown away; a reset by the peer counts as closed just
            // as an orderly end does.
            if (::recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;
        }
        return false;
    }
    // Counts whole answers by walking from head to head: find the blank line, read Content-Length
    // before it, skip that many body bytes. With a head that ends at offset 100 and a length of 2,
    // the next answer begins at 106.
    static int Count(const std::string& in) {
        int count = 0;
        for (size_t at = 0;;) {
            const size_t head = in.find("\r\n\r\n", at);
            if (head == std::string::npos) return count;
            const size_t cl = in.find("Content-Length: ", at);
            // A length found beyond this head belongs to a later answer, so the counting stops
            // rather than borrow it.
            if (cl == std::string::npos || cl > head) return count;
            // "Content-Length: " is 16 characters long, and stoul stops at the line end behind the
            // digits. The 4 is the blank line itself.
            const size_t end = head + 4 + std::stoul(in.substr(cl + 16));
            if (in.size() < end) return count;
            ++count;
            at = end;
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// A client of its own connection (curl keeps it alive between requests).
class Writer {
public:
    // One curl handle must not be used by two threads at once, so each writing thread makes a
    // Writer of its own.
    Writer() : curl_(curl_easy_init()) {}
    ~Writer() { curl_easy_cleanup(curl_); }
    // Returns the HTTP status, or 0 when the transfer failed, for instance because the server was
    // killed. Callers that compare with 200 thus treat both kinds of failure alike.
    long Put(const std::string& url, const std::string& body) {
        std::string answer;
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, "PUT");
        // curl keeps this pointer without copying the bytes; body outlives the transfer because
        // the call below finishes before Put returns.
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 30L);
        // Keeps curl from using signals for its timeouts, which would not be reliable with several
        // threads.
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &support::CollectBody);
        // The handle outlives this local string, which is harmless because every Put sets the
        // target again before it transfers.
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &answer);
        long status = 0;
        if (curl_easy_perform(curl_) == CURLE_OK) curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

private:
    CURL* curl_;
};

// The text depends on its two numbers alone, so a check can rebuild what must be stored. The
// padding runs from 20 to 69 characters (i = 49 gives 69, i = 50 gives 20 again), which varies the
// record sizes.
std::string Record(int writer, int i) {
    return json{{"Score", i}, {"W", writer}, {"Pad", std::string(static_cast<size_t>(20 + i % 50), 'p')}}.dump();
}

// Writers run until enough rounds are acknowledged, then the server is killed under them and
// started again. Whatever got a 200 must be there; the one round in flight may be there or not.
TEST(DbDurability, AKillDuringConcurrentWritesLosesNoAcknowledgedWrite) {
    struct KillPoint {
        int writers;
        // Counts finished rounds of two writes each, over all writers together.
        int ackedBeforeKill;
        const char* compactAfter;  // small: snapshots are written all the time
    };
    // The first five rows set the limit to 16 MiB, far more than these small records add up to, so
    // recovery rests on the journal; the others make the kill likely to meet a snapshot being
    // written.
    const KillPoint table[] = {
        {1, 1, "16777216"},  {1, 40, "16777216"}, {4, 5, "16777216"}, {4, 150, "16777216"}, {8, 300, "16777216"},
        {1, 60, "2000"},     {4, 100, "2000"},    {4, 400, "3000"},    {8, 250, "1500"},    {2, 500, "8000"},
    };
    for (const KillPoint& point : table) {
        SCOPED_TRACE(std::to_string(point.writers) + " writers, kill after " + std::to_string(point.ackedBeforeKill) +
                     ", snapshots after " + point.compactAfter + " bytes");
        support::DbServer server(support::DbServer::DEFAULT_RULES, {"--compact-after", point.compactAfter});
        std::atomic<int> acked{0};
        std::atomic<bool> stop{false};
        // Each thread writes only its own slot, and the slots are read after the join, so they
        // need no lock. -1 means that nothing was sent or acknowledged.
        std::vector<int> lastAcked(static_cast<size_t>(point.writers), -1), lastSent(static_cast<size_t>(point.writers), -1);
        std::vector<std::thread> threads;
        for (int w = 0; w < point.writers; ++w) {
            threads.emplace_back([&, w] {
                Writer writer;
                for (int i = 0; !stop && i < 100000; ++i) {
                    // Noted before the sending, while lastAcked follows both answers. At the kill
                    // the two are therefore equal or one apart, which bounds what is in doubt to a
                    // single round.
                    lastSent[static_cast<size_t>(w)] = i;
                    const std::string base = server.Url() + "/Leaderboard/";
                    // A record of its own and one place every write of this writer replaces.
                    if (writer.Put(base + "w" + std::to_string(w) + "_" + std::to_string(i) + ".json", Record(w, i)) != 200) break;
                    if (writer.Put(base + "last" + std::to_string(w) + ".json", Record(w, i)) != 200) break;
                    lastAcked[static_cast<size_t>(w)] = i;
                    ++acked;
                }
            });
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (acked < point.ackedBeforeKill && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // The kill comes before the stop flag is set, so that it meets writers in the middle of
        // their requests. SIGKILL gives the server no chance to save anything on its way out.
        server.Stop(SIGKILL);
        stop = true;
        // The writers end by themselves, as their next request to the dead server fails. Joining
        // has to precede the assertion below, which may leave the function: destroying a running
        // thread object would end the program.
        for (auto& t : threads) t.join();
        ASSERT_GE(acked.load(), point.ackedBeforeKill) << "the writers could not write";

        server.Start();
        const json all = Body(Wire("GET", server.Url() + "/Leaderboard.json"));
        ASSERT_TRUE(all.is_object()) << all.dump().substr(0, 200);
        for (int w = 0; w < point.writers; ++w) {
            const auto ws = static_cast<size_t>(w);
            // Every acknowledged record is there whole, and nothing past the last one sent.
            for (int i = 0; i <= lastAcked[ws]; ++i) {
                const std::string key = "w" + std::to_string(w) + "_" + std::to_string(i);
                ASSERT_TRUE(all.contains(key)) << key << " was acknowledged";
                ASSERT_EQ(all[key], json::parse(Record(w, i))) << key;
            }
            // With round 41 acknowledged and 42 sent, record 42 may be there or not, but if it is,
            // it must be whole.
            for (int i = lastAcked[ws] + 1; i <= lastSent[ws] + 1; ++i) {
                const std::string key = "w" + std::to_string(w) + "_" + std::to_string(i);
                if (all.contains(key)) {
                    EXPECT_EQ(all[key], json::parse(Record(w, i))) << "never half-applied: " << key;
                }
            }
            // The round after the last one sent was not asked for, so its record must not exist.
            EXPECT_FALSE(all.contains("w" + std::to_string(w) + "_" + std::to_string(lastSent[ws] + 1)));
            const std::string last = "last" + std::to_string(w);
            if (lastAcked[ws] >= 0) {
                ASSERT_TRUE(all.contains(last));
                // The replaced record may hold the last acknowledged round or the one in flight,
                // nothing older and nothing newer.
                const int score = all[last]["Score"].get<int>();
                EXPECT_GE(score, lastAcked[ws]);
                EXPECT_LE(score, lastSent[ws]);
                // Rebuilt from the score found, so a mixture of two rounds would show in the
                // padding or the writer's number.
                EXPECT_EQ(all[last], json::parse(Record(w, score)));
            }
        }
        // And the indexes were rebuilt from what was kept.
        const json top = Body(Wire("GET", server.Url() + "/Leaderboard.json?orderBy=%22Score%22&limitToLast=1"));
        // Only the number of records is checked, since the top score is shared: a writer's last
        // own record and its replaced one carry the same Score.
        ASSERT_EQ(top.size(), 1u);
    }
}

// The journal file with its records only (the zeros written ahead cut off).
std::string JournalRecords(const std::string& dataFile) {
    const std::string bytes = support::ReadBytes(dataFile + ".journal");
    // ReadRecords returns how many leading bytes hold whole records; the callback ignores the
    // records, as only that length is wanted here.
    return bytes.substr(0, ornamodb::ReadRecords(bytes, [](ornamodb::JournalRecord&&) {}));
}

TEST(DbDurability, ATornJournalTailIsDroppedAndWritingGoesOn) {
    struct Damage {
        const char* what;
        // Gets the intact journal and the offset of its last record, and returns the bytes to put
        // in its place.
        std::function<std::string(const std::string& records, size_t lastStart)> apply;
    };
    const std::vector<Damage> table = {
        {"cut inside the last header", [](const std::string& r, size_t last) { return r.substr(0, last + 7); }},
        {"cut inside the last value", [](const std::string& r, size_t) { return r.substr(0, r.size() - 3); }},
        {"a damaged byte in the last record", [](const std::string& r, size_t) {
             std::string d = r;
             // The file keeps its length and one byte changes, so the damage shows only to a check
             // of the record's content, not to one of its size.
             d[d.size() - 2] ^= 0x11;
             return d;
         }},
        {"garbage after the last record", [](const std::string& r, size_t) { return r + std::string("\x07garbage", 8); }},
    };
    for (const Damage& damage : table) {
        SCOPED_TRACE(damage.what);
        support::DbServer server;
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(Wire("PUT", server.Url() + "/T/k" + std::to_string(i) + ".json", std::to_string(i)).status, 200);
        // A kill leaves the journal as the last acknowledged write left it, with no work done at
        // shutdown.
        server.Stop(SIGKILL);
        const std::string records = JournalRecords(server.DataFile());
        size_t lastStart = 0;
        // The records follow the journal's header line.
        ornamodb::ReadRecords(records, [&, at = ornamodb::ReadJournalHead(records).bytes](ornamodb::JournalRecord&& r) mutable {
            // Runs once for each record: note where it starts, then step over its 16-byte header,
            // the path text, one byte and the value. A path text of 5 bytes with a value of 1
            // takes 23 bytes. After the last call lastStart is the start of k4's record.
            lastStart = at;
            at += 16 + ornamodb::PathText(r.path).size() + 1 + r.value.size();
        });
        support::WriteBytes(server.DataFile() + ".journal", damage.apply(records, lastStart));
        server.Start();
        // Damage to the last record costs k4 and nothing before it. Garbage behind an intact
        // record costs nothing, so k4 stays in that case.
        json expected = {{"k0", 0}, {"k1", 1}, {"k2", 2}, {"k3", 3}};
        if (std::string(damage.what).find("garbage") != std::string::npos) expected["k4"] = 4;
        EXPECT_EQ(Body(Wire("GET", server.Url() + "/T.json")), expected);
        // The new record has to follow the last whole one directly. If it were appended behind
        // torn bytes, this start would still serve it, but the next one could not reach it; hence
        // the second restart.
        ASSERT_EQ(Wire("PUT", server.Url() + "/T/k9.json", "9").status, 200);
        server.Stop(SIGKILL);
        server.Start();
        expected["k9"] = 9;
        EXPECT_EQ(Body(Wire("GET", server.Url() + "/T.json")), expected) << "a write after the cut is kept";
    }
}

TEST(DbDurability, ADataFileOfTheOldFormIsConvertedWithNothingLost) {
    // The last argument keeps the server from starting yet, so that the data file can be put in
    // place first.
    support::DbServer server(support::DbServer::DEFAULT_RULES, {}, false);
    const json old = json::parse(R"({"Leaderboard": {"a": {"Score": 3, "FbId": "a"}, "b": {"Score": 9, "FbId": "b"}},
                                     "list": [1, {"x": "y"}], "n": 1.5, "deep": {"e": {"f": {"g": "\u00e9"}}}})");
    // The old form is the plain JSON text of the whole tree.
    support::WriteBytes(server.DataFile(), old.dump());
    server.Start();
    EXPECT_EQ(Body(Wire("GET", server.Url() + "/.json")), old);
    EXPECT_EQ(Body(Wire("GET", server.Url() + "/Leaderboard.json?orderBy=%22Score%22&limitToLast=1")),
              json::parse(R"({"b": {"Score": 9, "FbId": "b"}})"));
    // Killed rather than stopped, so a snapshot found on disk must have been written at the start
    // and not at shutdown.
    server.Stop(SIGKILL);
    EXPECT_TRUE(ornamodb::IsSnapshot(support::ReadBytes(server.DataFile()))) << "converted at start";
    // This time the data are read from the converted file, not from the JSON text.
    server.Start();
    EXPECT_EQ(Body(Wire("GET", server.Url() + "/.json")), old);
}

TEST(DbDurability, SnapshotsKeepEverythingAcrossRestarts) {
    support::DbServer server(support::DbServer::DEFAULT_RULES, {"--compact-after", "500"});
    json expected;
    for (int i = 0; i < 300; ++i) {
        // Forty keys are replaced over and over, so later snapshots must drop old values: k0 ends
        // with score 280 and k39 with 279.
        const std::string key = "k" + std::to_string(i % 40);
        const json value = {{"Score", i}, {"FbId", key}};
        ASSERT_EQ(Wire("PUT", server.Url() + "/Leaderboard/" + key + ".json", value.dump()).status, 200);
        expected["Leaderboard"][key] = value;
        if (i % 97 == 0) {
            // Restarts fall at i = 0, 97, 194 and 291, which alternates an orderly stop with a
            // kill and so covers both ways of ending between snapshots.
            server.Stop(i % 2 ? SIGKILL : SIGTERM);
            server.Start();
        }
    }
    server.Stop(SIGTERM);
    server.Start();
    EXPECT_EQ(Body(Wire("GET", server.Url() + "/.json")), expected);
    EXPECT_TRUE(ornamodb::IsSnapshot(support::ReadBytes(server.DataFile())));
}

// Runs ornamo-db to its end (at most 60 s, a hang) and gives its exit status and error output.
std::pair<int, std::string> RunDb(std::vector<std::string> args) {
    int err[2];
    if (::pipe(err) != 0) return {-1, ""};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's error output goes into the pipe. Its copy of the reading end is closed, as only
    // the parent reads.
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    args.insert(args.begin(), ORNAMO_DB_BINARY);
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so args must not change until the process is
    // spawned. The list has to end with a null pointer.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, ORNAMO_DB_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);
    std::string text;
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Output is read while the child runs, so that a long message cannot fill the pipe and block
    // it from ending.
    while (rc == 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd p{err[0], POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            char buffer[512];
            const ssize_t n = ::read(err[0], buffer, sizeof buffer);
            if (n > 0) text.append(buffer, static_cast<size_t>(n));
        }
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
    }
    // waitpid gives 0 only while the child still runs, which here means that the time is up. A
    // child already collected in the loop gives -1, and this branch is skipped.
    if (rc == 0 && ::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        // A raw status of -1 does not count as a normal exit for WIFEXITED, so a hang cannot pass
        // for an exit code.
        status = -1;
    }
    ::close(err[0]);
    return {status, text};
}

TEST(DbDurability, ASecondServerOnTheSameDataRefusesToStart) {
    support::DbServer server;
    ASSERT_EQ(Wire("PUT", server.Url() + "/a.json", "1").status, 200);
    // Port 0 lets the system choose a free port, so the two servers can only clash over the data
    // file.
    const auto [status, text] = RunDb({"--port", "0", "--data", server.DataFile()});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(text.find("in use by another ornamo-db"), std::string::npos) << text;
    EXPECT_EQ(Body(Wire("GET", server.Url() + "/a.json")), json(1)) << "the first one goes on";
}

TEST(DbConnections, IdleAndHalfSentConnectionsStarveNoOne) {
    support::DbServer server;
    const int port = PortOf(server.Url());
    // Holds the connections open until the test ends; the busy clients run beside all 64 of them.
    std::vector<std::unique_ptr<Socket>> idle;
    for (int i = 0; i < 64; ++i) {
        idle.push_back(std::make_unique<Socket>(port));
        ASSERT_TRUE(idle.back()->Connected());
        // Every second connection sends a head without its closing blank line, so the server has
        // 32 silent clients and 32 unfinished requests at once.
        if (i % 2) idle.back()->Send("GET /a.json HTTP/1.1\r\nHost: x\r\n");  // never finished
    }
    // Busy clients beside them are answered (one starved gives up after 30 s).
    for (int i = 0; i < 20; ++i) {
        Socket busy(port);
        // The remainder keeps the body to one digit, as the stated Content-Length of 1 demands.
        ASSERT_TRUE(busy.Send("PUT /a.json HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\n" + std::to_string(i % 10)));
        const std::string answer = busy.Receive(1);
        ASSERT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    }
}

// A client that keeps asking keeps its connection however long it stays: the idle time
// runs from the last answer. The server's own loops, here with an idle limit of a second.
TEST(DbConnections, IdleTimeCountsFromTheLastAnswerNotFromTheStart) {
    ornamodb::ServerOptions options;
    options.idleSeconds = 1;
    // With a single loop, the idle check and the answers share one thread.
    options.loops = 1;
    ornamodb::HttpServer server([](const ornamodb::HttpRequest&) { return ornamodb::HttpAnswer{200, "1"}; },
                                [](uint64_t) { return true; }, options);
    std::string error;
    const int port = server.Listen("127.0.0.1", 0, error);
    // Checked before the thread starts, so that a failure can leave the test with nothing to join.
    ASSERT_GT(port, 0) << error;
    std::thread loop([&] { server.Run(); });
    // A failed assertion leaves the test early, and destroying a thread that was not joined would
    // end the program. This guard stops the server first, which lets Run return, and then joins.
    // It is declared after both, so it is destroyed before them.
    struct StopAtEnd {
        ornamodb::HttpServer& server;
        std::thread& loop;
        ~StopAtEnd() {
            server.Stop();
            loop.join();
        }
    } stop{server, loop};

    Socket s(port);
    ASSERT_TRUE(s.Connected());
    // A request every tenth of a second for three times the limit, all on the one connection.
    const auto start = std::chrono::steady_clock::now();
    // At a pause of 100 ms this makes up to about 30 requests. Were the idle time counted from the
    // opening, the connection would be gone after a second, near the tenth.
    for (int asked = 0; std::chrono::steady_clock::now() - start < std::chrono::seconds(3); ++asked) {
        ASSERT_TRUE(s.Send("GET /a.json HTTP/1.1\r\nHost: x\r\n\r\n"));
        const std::string answer = s.Receive(1);
        ASSERT_EQ(Socket::Count(answer), 1)
            << "request " << asked << ", "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
            << " ms after the connection opened: " << answer;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the client's own pace
    }
    // Left alone, it is closed once a second has passed.
    EXPECT_TRUE(s.ClosedWithin(std::chrono::seconds(30)));
}

TEST(DbConnections, KeepAliveAnswersPipelinedRequestsInOrder) {
    support::DbServer server;
    Socket s(PortOf(server.Url()));
    // All three requests leave in one send, so the later ones can reach the server before the
    // first is answered.
    ASSERT_TRUE(s.Send("PUT /a.json HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n42"
                       "GET /a.json HTTP/1.1\r\nHost: x\r\n\r\n"
                       "GET /b.json HTTP/1.1\r\nHost: x\r\n\r\n"));
    const std::string answers = s.Receive(3);
    ASSERT_EQ(Socket::Count(answers), 3) << answers;
    // The first body, 42, must be followed directly by the next status line. The second search
    // starts one character further on and so finds the same pattern behind the GET's answer.
    const size_t first = answers.find("\r\n\r\n42HTTP/1.1 200");
    EXPECT_NE(first, std::string::npos) << answers;
    EXPECT_NE(answers.find("\r\n\r\n42HTTP/1.1 200", first + 1), std::string::npos) << "the read sees the write";
    // The last answer is for b, which was not written, so it reads as null.
    EXPECT_EQ(answers.substr(answers.size() - 4), "null");
}

TEST(DbWriteOrder, APipelinedWriteIsCheckedAgainstTheWriteBeforeIt) {
    // A score may only rise: the second write is refused only if its check sees the first.
    support::DbServer server(R"js({"rules": {".read": true, ".write": true,
        "$id": {"Score": {".validate": "!data.exists() || newData.val() >= data.val()"}}}})js");
    Socket s(PortOf(server.Url()));
    // The 10 is stored as there was no score before. The 5 must then fail 5 >= 10 and get a 401,
    // and the read at the end still shows 10.
    ASSERT_TRUE(s.Send("PUT /p/Score.json HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n10"
                       "PUT /p/Score.json HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\n5"
                       "GET /p.json HTTP/1.1\r\nHost: x\r\n\r\n"));
    const std::string answers = s.Receive(3);
    ASSERT_EQ(Socket::Count(answers), 3) << answers;
    EXPECT_EQ(answers.rfind("HTTP/1.1 200", 0), 0u) << answers;
    EXPECT_NE(answers.find("HTTP/1.1 401"), std::string::npos) << answers;
    EXPECT_EQ(answers.substr(answers.size() - 12), "{\"Score\":10}") << answers;
}

TEST(DbWriteOrder, ConcurrentWritersAllLandInTheTreeAndItsIndex) {
    support::DbServer server;
    constexpr int WRITERS = 8, EACH = 40;
    std::vector<std::thread> threads;
    // Failures are counted and asserted after the join, since a fatal assertion inside a thread
    // would leave only that thread's function.
    std::atomic<int> refused{0};
    for (int w = 0; w < WRITERS; ++w) {
        threads.emplace_back([&, w] {
            Writer writer;
            for (int i = 0; i < EACH; ++i) {
                // Every writer raises its own record and writes one of its own.
                const std::string base = server.Url() + "/Leaderboard/";
                // Round i of writer w gives its own record the score i * 8 + w, which only rises,
                // and a new record the score -i. The two groups meet at most at 0.
                if (writer.Put(base + "w" + std::to_string(w) + ".json", json{{"Score", i * WRITERS + w}}.dump()) != 200 ||
                    writer.Put(base + "w" + std::to_string(w) + "_" + std::to_string(i) + ".json", json{{"Score", -i}}.dump()) != 200)
                    ++refused;
            }
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(refused.load(), 0);
    const json all = Body(Wire("GET", server.Url() + "/Leaderboard.json"));
    // Forty records for each writer and the one it keeps raising: 8 * 41 = 328.
    ASSERT_EQ(all.size(), static_cast<size_t>(WRITERS * (EACH + 1)));
    for (int w = 0; w < WRITERS; ++w) EXPECT_EQ(all["w" + std::to_string(w)]["Score"], (EACH - 1) * WRITERS + w) << w;
    // The index agrees: the top records are the writers' last ones, the bottom their last own ones.
    const json top = Body(Wire("GET", server.Url() + "/Leaderboard.json?orderBy=%22Score%22&limitToLast=" + std::to_string(WRITERS)));
    // The raised records end at 312 to 319, and the others stand at 0 or below, so the top eight
    // are known. An old score left in the index would push one of them out or show up twice.
    ASSERT_EQ(top.size(), static_cast<size_t>(WRITERS)) << top.dump();
    for (int w = 0; w < WRITERS; ++w) EXPECT_TRUE(top.contains("w" + std::to_string(w))) << top.dump();
    // endAt=-39 takes in just the records of the last round, one for each writer.
    const json bottom = Body(Wire("GET", server.Url() + "/Leaderboard.json?orderBy=%22Score%22&endAt=" + std::to_string(-(EACH - 1))));
    ASSERT_EQ(bottom.size(), static_cast<size_t>(WRITERS)) << bottom.dump();
    for (int w = 0; w < WRITERS; ++w) EXPECT_TRUE(bottom.contains("w" + std::to_string(w) + "_" + std::to_string(EACH - 1)));
}

TEST(DbConnections, AStopSignalDoesNotWaitForAnOpenKeepAliveConnection) {
    support::DbServer server;
    Socket s(PortOf(server.Url()));
    ASSERT_TRUE(s.Send("PUT /a.json HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\n7"));
    ASSERT_EQ(Socket::Count(s.Receive(1)), 1);
    // The client keeps its connection busy while the server stops, so that it never goes idle:
    // a server that waited for its keep-alive connections to end would never stop (and Stop
    // fails once its limit for a hang has passed).
    std::thread client([&s] {
        // Ends when sending fails or no whole answer comes back, which is how the client learns
        // that the server is gone.
        while (s.Send("GET /a.json HTTP/1.1\r\nHost: x\r\n\r\n") && Socket::Count(s.Receive(1)) == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    server.Stop(SIGTERM);
    client.join();  // the server closed the connection as it went
    // Exit code 0 shows that the server ended by itself on the signal and was not killed.
    EXPECT_TRUE(WIFEXITED(server.ExitStatus()) && WEXITSTATUS(server.ExitStatus()) == 0) << server.ExitStatus();
    server.Start();
    EXPECT_EQ(Body(Wire("GET", server.Url() + "/a.json")), json(7));
}

TEST(DbConnections, OversizedRequestsAreRefusedWithAnErrorBody) {
    support::DbServer server;
    struct Case {
        std::string path;
        std::string body;
        long status;
        // Empty unless a row names its own headers, as the last one does.
        std::vector<std::string> headers = {};
    };
    // The rows overrun the path, the body and the head in turn. In the last, 80 lines of 1013
    // bytes with their line ends make 81040, above 65536.
    const Case cases[] = {
        {"/" + std::string(9000, 'a') + ".json", "", 414},
        {"/a.json", std::string(17u * 1024u * 1024u, '1'), 413},
        // Each header line is short; together they pass the reader's 64 KiB for a head.
        {"/a.json", "1", 431, std::vector<std::string>(80, "X-Padding: " + std::string(1000, 'h'))},
    };
    for (const Case& c : cases) {
        const auto answer = Wire(c.body.empty() ? "GET" : "PUT", server.Url() + c.path, c.body, c.headers);
        EXPECT_EQ(answer.status, c.status) << c.path.size() << " bytes of path, " << c.body.size() << " of body";
        const json body = Body(answer);
        EXPECT_TRUE(body.is_object() && body.contains("error")) << answer.body;
    }
    // The refused writes to a must have left nothing behind.
    EXPECT_EQ(Wire("GET", server.Url() + "/a.json").body, "null");
}

}  // namespace
