// The database's event stream: ornamo-db's side (the hub behind a socket pair, and the
// server over HTTP with its rules and tokens) and the verifier's reader of it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "DbQuery.h"
#include "EventReader.h"
#include "EventStream.h"
#include "ServiceAccount.h"
#include "tests/support/DbServer.h"
#include "tests/support/TempDir.h"

namespace {

using ornamodb::EventHub;
using ornamodb::Json;
using ornamodb::Path;
using ornamoverify::EventReader;
using ornamoverify::StreamEvent;

// Reads `fd` until `want` has come, it closes, or a limit only a hang reaches.
struct Peer {
    // Peer has no destructor and does not close this. HubFixture or the test body closes it, which
    // lets a Peer be copied or returned by value without two owners closing one descriptor.
    int fd = -1;
    // Only ever grows: the waits search it from the start and Events parses it from the HTTP head
    // on, so nothing may be trimmed.
    std::string got;
    bool closed = false;

    // Returns at once when `want` is already in `got`, so a wait proves something new only if its
    // text differs from all that came before.
    bool WaitFor(const std::string& want, int seconds = 30) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (got.find(want) == std::string::npos && !closed && std::chrono::steady_clock::now() < end) Read(200);
        // The text decides, not the reason the loop ended: bytes that came just before a close or
        // the deadline still count.
        return got.find(want) != std::string::npos;
    }
    // Has to keep reading, because recv reports the end only after the bytes still in the socket's
    // buffer have been taken.
    bool WaitClosed(int seconds = 30) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!closed && std::chrono::steady_clock::now() < end) Read(200);
        return closed;
    }
    void Read(int millis) {
        pollfd p{fd, POLLIN, 0};
        // A timeout or a failed poll changes nothing; the caller's loop tries again until its own
        // deadline.
        if (::poll(&p, 1, millis) <= 0) return;
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero is an orderly end and a negative value an error such as a reset; both count as
        // closed.
        if (n <= 0)
            closed = true;
        else
            got.append(buffer, static_cast<size_t>(n));
    }
    // The events received so far.
    std::vector<StreamEvent> Events() const {
        // Declared before the reader, whose callback writes into it.
        std::vector<StreamEvent> events;
        EventReader reader([&](StreamEvent&& e) { events.push_back(std::move(e)); });
        // The blank line that ends the HTTP head is four bytes long, hence the 4 below. Without a
        // head, all the bytes go to the reader.
        const size_t body = got.find("\r\n\r\n");
        reader.Feed(body == std::string::npos ? got : got.substr(body + 4));
        return events;
    }
};

// A hub whose data is a small tree of its own, behind one end of a socket pair.
struct HubFixture {
    // The tests stream "Replays"; "Other" lies outside it and serves for writes the stream must
    // not tell of.
    Json tree = {{"Replays", {{"1001", {{"Score", 3}}}}}, {"Other", 1}};
    // Atomic because the test flips them while the hub may be running the callbacks on another
    // thread.
    std::atomic<bool> refuse{false}, revoked{false};
    EventHub::Options options;
    std::unique_ptr<EventHub> hub;
    Peer peer;

    // The callbacks hold `this`, so the fixture must stay where it was built; its atomics and
    // unique_ptr keep it from being copied.
    explicit HubFixture(EventHub::Options o = {}) : options(o) {
        hub = std::make_unique<EventHub>(
            [this](const Path& path, const Json*, bool) -> std::string {
                if (refuse) throw ornamodb::DbError("Permission denied", 401);
                const Json* at = &tree;
                for (const std::string& key : path) {
                    // A missing key, or a step down into a value that is no object, reads as the
                    // text "null" and not as an error: {"Replays", "9"} gives "null".
                    if (!at->is_object() || !at->contains(key)) return "null";
                    at = &(*at)[key];
                }
                // dump() writes no spaces, and the literal texts the tests wait for are written to
                // match.
                return at->dump();
            },
            [this](const std::string& token) -> std::optional<Json> {
                if (revoked || token != "good") return std::nullopt;
                return Json{{"uid", "verifier"}};
            },
            [](uint64_t) { return true; }, options);
    }
    // A failed ASSERT leaves only this method, not the test. peer.fd then stays -1, which poll
    // ignores, so the next wait runs into its limit and fails.
    void Open(const std::string& token = "") {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        peer.fd = pair[1];
        // The hub's end is handed over here and the fixture does not touch it again; the other end
        // stays with the peer.
        hub->Adopt(pair[0], {"Replays"}, token, "");
    }
    // The hub goes first, while the tree and flags its callbacks read still exist and the peer's
    // end is still open.
    ~HubFixture() {
        hub.reset();
        if (peer.fd >= 0) ::close(peer.fd);
    }
};

TEST(EventHub, FirstTheWholeNodeThenEveryWriteAtOrUnderOrAboveIt) {
    HubFixture f;
    f.Open();
    ASSERT_TRUE(f.peer.WaitFor(R"({"path":"/","data":{"1001":{"Score":3}}})"));
    // rfind with position 0 can only match at the start, so this asks whether the answer begins
    // with that head.
    EXPECT_EQ(f.peer.got.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n", 0), 0u);

    // Written carries just a path and a number, so the tree must hold the new value before the
    // call: the hub gets the data through the read callback.
    f.tree["Replays"]["2002"] = {{"Score", 9}};
    f.hub->Written({"Replays", "2002"}, 1);
    // The path is told from the streamed node down: a write at /Replays/2002 arrives as /2002.
    ASSERT_TRUE(f.peer.WaitFor(R"({"path":"/2002","data":{"Score":9}})"));
    f.tree["Other"] = 2;
    f.hub->Written({"Other"}, 2);  // elsewhere: nothing
    f.tree["Replays"] = {{"3003", 1}};
    f.hub->Written({}, 3);  // above: the node as it now is
    ASSERT_TRUE(f.peer.WaitFor(R"({"path":"/","data":{"3003":1}})"));
    const auto events = f.peer.Events();
    // The write to "Other" went before the last one, so an event for it would be here by now and
    // make four.
    ASSERT_EQ(events.size(), 3u);
    for (const auto& e : events) EXPECT_EQ(e.type, "put");
}

TEST(EventHub, RulesThatStopAllowingTheReadCancelTheStream) {
    HubFixture f;
    f.Open();
    // The HTTP head ends in "\r\n\r\n", which does not contain "\n\n", so this waits for the end
    // of the first event and not of the head. The stream was therefore allowed once before the
    // rules turn.
    ASSERT_TRUE(f.peer.WaitFor("\n\n"));
    f.refuse = true;
    f.hub->Written({"Replays", "1001"}, 1);
    ASSERT_TRUE(f.peer.WaitFor("event: cancel\ndata: null\n\n"));
    EXPECT_TRUE(f.peer.WaitClosed());
}

TEST(EventHub, ATokenThatRunsOutEndsTheStreamWithAuthRevoked) {
    HubFixture f;
    f.Open("good");
    ASSERT_TRUE(f.peer.WaitFor(R"("path":"/")"));
    f.revoked = true;  // seen at the next write or the next second, whichever is first
    // No write follows the change, so the end has to come from the hub's own check of the token.
    ASSERT_TRUE(f.peer.WaitFor("event: auth_revoked\n"));
    EXPECT_TRUE(f.peer.WaitClosed());
}

TEST(EventHub, ASlowReaderIsClosedNotBufferedWithoutBound) {
    EventHub::Options o;
    // Each write below makes an event of more than 32 KiB, so two of them unsent already pass
    // these 65536 bytes.
    o.maxBufferedBytes = 64 * 1024;
    HubFixture f(o);
    // The kernel takes this as a request and applies its own minimum. The loop below needs no
    // exact size, as it writes until the stream is gone.
    const int small = 4096;
    f.Open();
    ASSERT_TRUE(f.peer.WaitFor("\n\n"));
    ::setsockopt(f.peer.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    f.tree["Replays"]["1001"] = std::string(32 * 1024, 'x');
    // The peer reads nothing: the socket's buffers fill, then the hub's, then it lets go.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The number rises with each write. The loop stops as soon as the hub drops its only stream,
    // and otherwise after a minute, when the check below fails.
    for (uint64_t seq = 1; f.hub->Streams() > 0 && std::chrono::steady_clock::now() < end; ++seq) {
        f.hub->Written({"Replays", "1001"}, seq);
        // After each 64 writes, 2 MiB of values, a short pause leaves the hub time to work.
        if (seq % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(f.hub->Streams(), 0u) << "the stream that fell behind was closed";
}

// ornamo-db itself: the stream of a node as the rules allow, its writes, its token.
TEST(EventStreamServer, StreamsANodeAndItsWritesAsTheRulesAllow) {
    support::TempDir keys("ornamo-keys");
    // The newline ends the line and is not part of the secret: the token request further down
    // sends it without one.
    const std::string keyFile = keys.Write("k", "service-secret-0123456789\n");
    // Replaces the mode with owner read and write only, since a key file that others can read
    // keeps the server from starting.
    std::filesystem::permissions(keyFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace);
    // Three seconds of token life and one between keep-alives let both be seen well within the 30
    // seconds a wait allows.
    support::DbServer db(R"({"rules": {"Open": {".read": true, ".write": true},
                                       "Closed": {".read": "auth != null && auth.token.verifier === true", ".write": true}}})",
                         {"--service-account", "verifier:" + keyFile, "--token-lifetime", "3", "--keep-alive", "1"});
    const std::string events = "Accept: text/event-stream";

    // Refused as a read would be, with the read's answer.
    const auto refused = support::Wire("GET", db.Url() + "/Closed.json", {}, {events});
    // An ordinary HTTP status and JSON body, not a stream that opens and is then cancelled.
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body, R"({"error":"Permission denied"})");

    // Written before the stream opens, so it belongs to the first event's whole node and not to an
    // event of its own.
    ASSERT_EQ(support::Wire("PUT", db.Url() + "/Open/a.json", "1").status, 200);
    const auto port = static_cast<uint16_t>(std::stoi(db.Url().substr(db.Url().rfind(':') + 1)));
    // A stream does not end by itself, so it is read from a raw socket piece by piece. The checks
    // are EXPECT because ASSERT needs a function that returns nothing; the caller closes the
    // descriptor.
    auto open = [&](const std::string& target) {
        Peer peer;
        peer.fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(peer.fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n\r\n";
        EXPECT_EQ(::send(peer.fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
        return peer;
    };
    Peer anyone = open("/Open.json");
    ASSERT_TRUE(anyone.WaitFor(R"({"path":"/","data":{"a":1}})")) << anyone.got;
    ASSERT_EQ(support::Wire("PUT", db.Url() + "/Open/b.json", R"({"c":true})").status, 200);
    ASSERT_TRUE(anyone.WaitFor(R"({"path":"/b","data":{"c":true}})")) << anyone.got;
    ASSERT_TRUE(anyone.WaitFor("event: keep-alive\ndata: null\n\n")) << anyone.got;

    // The verifier's token reads the closed node until it runs out.
    const auto token = support::Wire("POST", db.Url() + "/v1/token",
                                     "grant_type=service_account&account=verifier&secret=service-secret-0123456789",
                                     {"Content-Type: application/x-www-form-urlencoded"});
    ASSERT_EQ(token.status, 200) << token.body;
    const std::string id = nlohmann::json::parse(token.body)["id_token"];
    Peer verifier = open("/Closed.json?auth=" + id);
    // Nothing was written under Closed, so a permitted read gives null data, which is different
    // from the 401 above.
    ASSERT_TRUE(verifier.WaitFor(R"({"path":"/","data":null})")) << verifier.got;
    // The token was good when the stream opened. Its three seconds run out while the stream is
    // open, and no write is needed to notice it.
    ASSERT_TRUE(verifier.WaitFor("event: auth_revoked\n")) << verifier.got;
    EXPECT_TRUE(verifier.WaitClosed());
    ::close(anyone.fd);
    ::close(verifier.fd);

    // A wrong secret gets no token, and neither does an unknown account.
    for (const char* body : {"grant_type=service_account&account=verifier&secret=guess-guess-guess-guess",
                             "grant_type=service_account&account=nobody&secret=service-secret-0123456789"}) {
        const auto wrong = support::Wire("POST", db.Url() + "/v1/token", body,
                                         {"Content-Type: application/x-www-form-urlencoded"});
        // Both get the same status and code, so the answer does not tell whether the name or the
        // secret was wrong.
        EXPECT_EQ(wrong.status, 400);
        EXPECT_NE(wrong.body.find("INVALID_SERVICE_ACCOUNT"), std::string::npos) << wrong.body;
    }

    // A stop signal is not held up by an open stream, which ends with the server.
    Peer last = open("/Open.json");
    // Waits for the first event, so that the stream is truly open when the signal comes.
    ASSERT_TRUE(last.WaitFor(R"("path":"/")")) << last.got;
    db.Stop(SIGTERM);
    // WEXITSTATUS means something only after WIFEXITED, so the order matters. A server killed by
    // the signal itself would fail here.
    EXPECT_TRUE(WIFEXITED(db.ExitStatus()) && WEXITSTATUS(db.ExitStatus()) == 0);
    EXPECT_TRUE(last.WaitClosed());
    ::close(last.fd);
}

TEST(EventStreamServer, AKeyFileOthersCanReadIsRefusedAtStart) {
    support::TempDir keys("ornamo-keys");
    const std::string keyFile = keys.Write("k", "service-secret-0123456789\n");
    // Mode 0440: read permission for the group alone is enough for the refusal.
    std::filesystem::permissions(keyFile, std::filesystem::perms::owner_read | std::filesystem::perms::group_read,
                                 std::filesystem::perm_options::replace);
    const std::string command = "'" ORNAMO_DB_BINARY "' --data '" + keys.File("d.json") + "' --port 0 --service-account 'verifier:" +
                                keyFile + "' 2>'" + keys.File("err") + "' >/dev/null </dev/null";
    // Should the server start after all, timeout ends it after 30 seconds and exits with 124, so
    // the check for 2 fails instead of the test hanging.
    const int status = std::system(("timeout 30 " + command).c_str());
    EXPECT_EQ(WEXITSTATUS(status), 2);
    const std::string err = support::ReadBytes(keys.File("err"));
    EXPECT_NE(err.find("chmod 600"), std::string::npos) << err;
    EXPECT_EQ(err.find("service-secret"), std::string::npos) << "the secret is never shown";
}

// The verifier's reader: the same events whatever pieces the bytes come in.
TEST(EventReader, TheSameEventsWhateverPiecesTheStreamComesIn) {
    // The five events mix LF, CRLF and CR line ends, a comment line, fields with and without a
    // space after the colon, two data lines in one event, and an id.
    const std::string stream =
        "event: put\ndata: {\"path\":\"/\",\"data\":{\"1001\":{\"Score\":3}}}\n\n"
        ": a comment\r\nevent: patch\r\ndata: {\"path\":\"/1001\",\"data\":{\"Score\":9}}\r\n\r\n"
        "event:keep-alive\rdata:null\r\r"
        "data: one\ndata: two\nid: 7\n\n"
        "event: cancel\ndata: null\n\n";
    // Pieces of one byte part every "\r\n", so the reader must remember a "\r" across calls and
    // not take the "\n" for an empty line, which would end the event early.
    for (size_t piece : {stream.size(), size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}}) {
        std::vector<StreamEvent> events;
        EventReader reader([&](StreamEvent&& e) { events.push_back(std::move(e)); });
        // substr stops at the end of the text, so the last piece may be shorter.
        for (size_t at = 0; at < stream.size(); at += piece) ASSERT_TRUE(reader.Feed(stream.substr(at, piece)));
        ASSERT_EQ(events.size(), 5u) << "pieces of " << piece;
        EXPECT_EQ(events[0].type, "put");
        EXPECT_EQ(events[1].type, "patch");
        EXPECT_EQ(events[1].data, R"({"path":"/1001","data":{"Score":9}})");
        EXPECT_EQ(events[2].type, "keep-alive");
        EXPECT_EQ(events[2].data, "null");
        // No event line came, so the type stays empty; the reader puts no default name in its
        // place.
        EXPECT_EQ(events[3].type, "");
        // Two data lines are joined by one newline, and the id line leaves no trace in the data.
        EXPECT_EQ(events[3].data, "one\ntwo");
        EXPECT_EQ(events[4].type, "cancel");
    }
    const auto change = ornamoverify::ReadChange(R"({"path":"/1001","data":{"Score":9}})");
    ASSERT_TRUE(change);
    EXPECT_EQ(change->path, "/1001");
    EXPECT_EQ(change->data["Score"], 9);
    // In turn: no object, an array, a path that is no string, a path without its leading slash, no
    // path, and broken JSON.
    for (const char* bad : {"null", "[]", R"({"path":1,"data":2})", R"({"path":"x","data":2})", R"({"data":2})", "{"})
        EXPECT_FALSE(ornamoverify::ReadChange(bad)) << bad;
}

TEST(EventReader, AnEventBeyondTheLimitBreaksTheStreamOff) {
    std::vector<StreamEvent> events;
    EventReader reader([&](StreamEvent&& e) { events.push_back(std::move(e)); }, 100);
    EXPECT_TRUE(reader.Feed("event: put\ndata: small\n\n"));
    // Each line is well under 100 bytes. Only together do they pass it: 50 and 50 with the newline
    // that joins them make 101, so the limit holds for the whole event and not for a line.
    EXPECT_FALSE(reader.Feed("data: " + std::string(50, 'x') + "\ndata: " + std::string(50, 'y') + "\n\n"));
    EXPECT_TRUE(reader.Broken());
    // Broken is final: even an event that would fit is refused.
    EXPECT_FALSE(reader.Feed("event: put\ndata: later\n\n")) << "nothing more is read";
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data, "small");
}

}  // namespace

namespace {

// --service-account NAME:KEYFILE: only a plain, owner-only file of one line of a long enough
// secret, under a plain name; the reason given never holds the secret.
TEST(ServiceAccountFlag, TakesOnlyAnOwnerOnlyFileOfOneLongEnoughSecret) {
    support::TempDir dir("ornamo-keys");
    namespace fs = std::filesystem;
    const auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    // Replaces the mode after writing, so the process's umask has no say in it, and returns the
    // file's path.
    auto key = [&](const std::string& name, const std::string& text, fs::perms perms) {
        const std::string file = dir.Write(name, text);
        fs::permissions(file, perms, fs::perm_options::replace);
        return file;
    };
    const std::string good = key("good", "a-secret-long-enough-1234\n", ownerOnly);
    // The link leads to the good file, so its refusal is due to being a link and not to text or
    // mode.
    fs::create_symlink(good, dir.File("link"));
    struct Case {
        std::string given;
        const char* why;  // empty: taken
    };
    // Each refused row spoils one thing and leaves the rest good, so the reason can be tied to it.
    const std::vector<Case> cases = {
        {"verifier:" + good, ""},
        {"verifier:" + key("loose", "a-secret-long-enough-1234\n", ownerOnly | fs::perms::others_read), "chmod 600"},
        {"verifier:" + key("short", "short\n", ownerOnly), "shorter than"},
        {"verifier:" + key("two", "a-secret-long-enough-1234\nanother-line-here\n", ownerOnly), "one line"},
        {"verifier:" + dir.File("link"), "cannot read"},
        {"verifier:" + dir.File("missing"), "cannot read"},
        {"veri fier:" + good, "name"},
        {":" + good, "name"},
        {"verifier", "NAME:KEYFILE"},
        {"verifier:", "NAME:KEYFILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        try {
            const ornamodb::ServiceAccount account = ornamodb::LoadServiceAccount(c.given);
            // Reached only when the flag was taken; a row that names a reason fails here.
            EXPECT_STREQ(c.why, "");
            EXPECT_EQ(account.name, "verifier");
            // The account holds the hash of the line without its newline, not the secret itself.
            EXPECT_EQ(account.secretHash, ornamodb::Sha256Hex("a-secret-long-enough-1234"));
        } catch (const ornamodb::DbError& e) {
            // Any text contains the empty one, so the search below would pass for the good row;
            // this check is what fails if that row is refused.
            EXPECT_NE(std::string(c.why), "") << e.what();
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("a-secret"), std::string::npos) << "the secret is never shown";
        }
    }
}

}  // namespace
