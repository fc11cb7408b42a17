/*
 * Runs the curl transport against a scripted HTTP server inside the test process, reached over
 * loopback. A TestServer thread accepts connections, collects bytes until ParseRequest finds a
 * whole request, records it, and then answers, stays silent or hangs up as the test's script
 * decides. The test thread drives the other side: Start hands a request over, and repeated Poll
 * calls move it on until its done flag is set. The checks then compare the fields of the
 * HttpRequest with what the server recorded. That record is the state both threads share, so it is
 * read and written under a mutex.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/Http.h"
#include "engine/Log.h"
#include "platform/headless/HeadlessPlatform.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Requests.h"
#include "platform/net/CurlTransport.h"

namespace {

using engine::HttpRequest;
using engine::HttpTransport;
using namespace std::chrono_literals;
using support::Get;
using support::Put;

// Keeps the transports' warnings out of the test output.
using QuietLog = support::LogCapture;

// ---------------------------------------------------------------------------------------------
// A one-thread HTTP/1.1 server on loopback for the curl transport.

class Socket {
public:
    // Takes ownership of the descriptor. -1 means none, so the result of a failed ::socket or
    // ::accept4 can be passed straight in and tested with Open().
    explicit Socket(int fd = -1) : fd_(fd) {}
    ~Socket() { Close(); }
    // The source is left at -1, so its destructor closes nothing. The server's vector of
    // connections depends on this when it grows or erases entries.
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&& other) noexcept {
        // On self-assignment Close() would close the descriptor and set it to -1 before it could
        // be taken over.
        if (this != &other) {
            Close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    [[nodiscard]] int Fd() const { return fd_; }
    [[nodiscard]] bool Open() const { return fd_ >= 0; }
    // The reset to -1 makes a second call harmless: Act closes the socket and the destructor calls
    // Close again, by when the system may have given the same number to another socket.
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// The socket is bound but not yet listening. TestServer calls listen on it afterwards, while
// ClosedPort leaves that out to get a port that refuses connections.
Socket BindLoopback() {
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.Open()) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, so test runs side by side do not fight over one;
    // PortOf reads the choice back.
    address.sin_port = 0;
    if (::bind(socket.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("bind failed");
    return socket;
}

int PortOf(const Socket& socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket.Fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("getsockname failed");
    return ntohs(address.sin_port);
}

// A loopback port with nobody listening on it.
int ClosedPort() { return PortOf(BindLoopback()); }

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char from 0x80 up can be.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// One request as the server saw it. The headers are a list and not a map, so a header sent twice
// stays visible twice.
struct Received {
    std::string method;
    std::string path;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case

    // The name must be given in lower case. Comparing the result with a one-element vector checks
    // the value and also that the header came just once.
    [[nodiscard]] std::vector<std::string> Header(const std::string& name) const {
        std::vector<std::string> values;
        for (const auto& [key, value] : headers)
            if (key == name) values.push_back(value);
        return values;
    }
};

// Returns nothing until the blank line after the head and the whole announced body are in the
// buffer; the caller appends more bytes and tries again from the start. For "PUT /x HTTP/1.1",
// "Content-Length: 5" and the body "plain", headEnd is 34, so 34 + 4 + 5 = 43 bytes are needed.
std::optional<Received> ParseRequest(const std::string& buffer) {
    const size_t headEnd = buffer.find("\r\n\r\n");
    if (headEnd == std::string::npos) return std::nullopt;
    Received request;
    size_t length = 0;
    size_t lineStart = 0;
    bool first = true;
    while (lineStart < headEnd) {
        // A line end is found each time, because the blank-line marker itself starts with one.
        // After the last header lineStart is headEnd + 2, which ends the loop.
        size_t lineEnd = buffer.find("\r\n", lineStart);
        const std::string line = buffer.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        if (first) {
            first = false;
            const size_t space1 = line.find(' ');
            const size_t space2 = line.find(' ', space1 + 1);
            request.method = line.substr(0, space1);
            // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the 2 characters
            // from position 4.
            request.path = line.substr(space1 + 1, space2 - space1 - 1);
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = Lower(line.substr(0, colon));
        // Skips the spaces after the colon. If nothing else follows, the start is line.size(), for
        // which substr gives an empty value instead of throwing.
        std::string value = line.substr(line.find_first_not_of(' ', colon + 1) == std::string::npos
                                            ? line.size()
                                            : line.find_first_not_of(' ', colon + 1));
        if (name == "content-length") length = std::stoul(value);
        request.headers.emplace_back(std::move(name), std::move(value));
    }
    // Without a Content-Length header length stays 0, so a GET is complete as soon as its head is.
    if (buffer.size() < headEnd + 4 + length) return std::nullopt;
    request.body = buffer.substr(headEnd + 4, length);
    return request;
}

// What a script wants done with a request. Answer sends status, headers and body and then closes,
// Hang keeps the connection open without sending a byte, and Close ends it without a byte. The
// defaults let a test name just the fields that matter to it.
struct Reply {
    enum class Kind { Answer, Hang, Close };
    Kind kind = Kind::Answer;
    long status = 200;
    std::string body{};
    std::vector<std::string> headers{};
    bool announceLength = true;  // false: the body ends where the connection closes
};

// Serves from construction to destruction, one request per connection. The connections belong to
// the server thread alone; tests see the recorded requests.
class TestServer {
public:
    using Script = std::function<Reply(const Received&)>;

    // With holdUntil, no reply goes out before that many requests have arrived.
    explicit TestServer(Script script, size_t holdUntil = 0)
        : script_(std::move(script)), holdUntil_(holdUntil), listener_(BindLoopback()) {
        // Listening starts before the constructor returns, so a test can connect at once: the
        // system queues the connection until the thread accepts it.
        if (::listen(listener_.Fd(), 16) != 0) throw std::runtime_error("listen failed");
        port_ = PortOf(listener_);
        // Started last, so that a failure in the steps above throws with no thread running.
        thread_ = std::thread([this] { Run(); });
    }
    // Run notices stop_ after its current round, whose poll waits at most 10 ms. The join has to
    // finish before the members are destroyed, since the thread uses them; hanging connections are
    // closed when Run returns.
    ~TestServer() {
        stop_ = true;
        thread_.join();
    }
    // The thread holds this pointer, so the server must stay at its address.
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    [[nodiscard]] std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    [[nodiscard]] int Port() const { return port_; }
    // Returns a copy made under the lock, so a test can look through it while the server thread
    // goes on recording.
    [[nodiscard]] std::vector<Received> Requests() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    // A connection is Reading until a whole request is in, then Ready with its reply chosen. Act
    // turns it into Hanging or Closed, and closed ones are erased at the end of the round.
    enum class State { Reading, Ready, Hanging, Closed };
    struct Connection {
        Socket socket{};
        State state = State::Reading;
        std::string buffer{};
        Reply reply{};
    };

    void Run() {
        std::vector<Connection> connections;
        while (!stop_) {
            // Entry 0 is the listener, and entry k after it belongs to connections[owners[k - 1]].
            // With connections Hanging, Reading, Reading, owners is {1, 2} and fds[2] leads to
            // connections[2].
            std::vector<pollfd> fds{{listener_.Fd(), POLLIN, 0}};
            std::vector<size_t> owners;
            for (size_t i = 0; i < connections.size(); ++i) {
                // Others are left out of the poll: a client that has hung up would make it return
                // at once in each round and keep the thread spinning.
                if (connections[i].state != State::Reading) continue;
                fds.push_back({connections[i].socket.Fd(), POLLIN, 0});
                owners.push_back(i);
            }
            if (::poll(fds.data(), fds.size(), 10) < 0) continue;
            // A hang-up or an error also goes to Read, where recv reports it. The indices in
            // owners stay valid because nothing is erased before the end of the round.
            for (size_t k = 1; k < fds.size(); ++k)
                if (fds[k].revents != 0) Read(connections[owners[k - 1]]);
            if (fds[0].revents & POLLIN) {
                Socket accepted(::accept4(listener_.Fd(), nullptr, nullptr, SOCK_CLOEXEC));
                if (accepted.Open()) {
                    // A client that stops reading must not wedge the server thread.
                    timeval limit{5, 0};
                    ::setsockopt(accepted.Fd(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
                    connections.push_back({std::move(accepted)});
                }
            }
            // Counted after the reads, so requests that came in this round are included. With
            // holdUntil_ at 5, the first four connections wait as Ready until the fifth request is
            // recorded.
            const size_t count = Requests().size();
            for (Connection& connection : connections)
                if (connection.state == State::Ready && count >= holdUntil_) Act(connection);
            std::erase_if(connections, [](const Connection& c) { return c.state == State::Closed; });
        }
    }

    void Read(Connection& connection) {
        char chunk[65536];
        // One recv per round, after poll has reported the socket, so this does not hold up the
        // other connections. A body of 300 KB needs at least five such rounds, as a chunk holds 64
        // KB.
        const ssize_t got = ::recv(connection.socket.Fd(), chunk, sizeof chunk, 0);
        // 0 means the client closed, a negative value an error. A request that was still
        // incomplete is dropped without being recorded.
        if (got <= 0) {
            connection.socket.Close();
            connection.state = State::Closed;
            return;
        }
        connection.buffer.append(chunk, static_cast<size_t>(got));
        std::optional<Received> request = ParseRequest(connection.buffer);
        if (!request) return;
        // The script runs on the server thread and outside the lock, before the request shows up
        // in Requests().
        connection.reply = script_(*request);
        connection.state = State::Ready;
        std::lock_guard lock(mutex_);
        received_.push_back(std::move(*request));
    }

    static void Act(Connection& connection) {
        const Reply& reply = connection.reply;
        if (reply.kind == Reply::Kind::Hang) {
            // The socket stays open in the list, so the client meets silence and not a closed
            // connection.
            connection.state = State::Hanging;
            return;
        }
        if (reply.kind == Reply::Kind::Answer) {
            std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\n";
            for (const std::string& header : reply.headers) out += header + "\r\n";
            if (reply.announceLength) out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
            out += "Connection: close\r\n\r\n" + reply.body;
            // send may take only part of the bytes, so the loop goes on from where it stopped.
            // MSG_NOSIGNAL turns writing to a client that has gone into an error; otherwise
            // SIGPIPE would end the test process.
            for (size_t sent = 0; sent < out.size();) {
                const ssize_t n = ::send(connection.socket.Fd(), out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
        }
        connection.socket.Close();
        connection.state = State::Closed;
    }

    Script script_;
    size_t holdUntil_;
    Socket listener_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    // Mutable because Requests() is const and still has to lock. It guards received_.
    mutable std::mutex mutex_;
    std::vector<Received> received_;
    std::thread thread_;
};

Reply Answer(long status, std::string body) { return Reply{.status = status, .body = std::move(body)}; }

// Generous, so that a broken transport fails the test instead of hanging it; never a speed check.
constexpr auto DEADLINE = 60s;

// Polls before asking done, so the condition sees the newest state, and checks the deadline last,
// so a result from the final round still counts. The condition may look at the server as well as
// at the transport.
template <typename Done>
bool PollUntil(HttpTransport& transport, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + DEADLINE;
    while (true) {
        transport.Poll();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
}

// done is set for failures too, so true means only that the requests have ended; the tests check
// the outcome themselves.
bool PollUntilDone(HttpTransport& transport, const std::vector<std::shared_ptr<HttpRequest>>& requests) {
    return PollUntil(transport, [&requests] {
        return std::all_of(requests.begin(), requests.end(), [](const auto& r) { return r->done; });
    });
}

// ---------------------------------------------------------------------------------------------
// CurlTransport

TEST(CurlTransport, GetDeliversStatusAndBody) {
    TestServer server([](const Received& r) { return Answer(200, "hello " + r.path); });
    auto transport = platform::MakeCurlTransport();
    auto request = Get(server.Url("/scores/top.json?limit=3"));
    transport->Start(request);
    EXPECT_EQ(transport->InFlight(), 1u);

    ASSERT_TRUE(PollUntilDone(*transport, {request}));
    EXPECT_EQ(request->status, 200);
    // The script echoes the path, which shows that the query string reached the server unchanged.
    EXPECT_EQ(request->response, "hello /scores/top.json?limit=3");
    EXPECT_EQ(request->error, "");
    EXPECT_TRUE(request->Succeeded());
    EXPECT_EQ(transport->InFlight(), 0u);
    const auto received = server.Requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_EQ(received[0].body, "");
}

TEST(CurlTransport, PutSendsTheBodyExactlyAsJson) {
    // The third body mixes a line break, a NUL and non-ASCII bytes, so it catches code that treats
    // the body as a C string. The NUL is added as a char because a literal would end there.
    const std::vector<std::string> bodies = {
        "", R"({"name":"Ann","score":1200,"country":"FI"})",
        std::string("{\"a\":\"line\r\nbreak\"}") + '\0' + "after a NUL \xc3\xbc",
        std::string(300 * 1024, 'x'),  // past the size where curl would otherwise wait for 100-continue
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(testing::Message() << "body of " << body.size() << " bytes");
        TestServer server([](const Received&) { return Answer(200, "stored"); });
        auto transport = platform::MakeCurlTransport();
        auto request = Put(server.Url("/players/p1.json"), body);
        transport->Start(request);

        ASSERT_TRUE(PollUntilDone(*transport, {request}));
        EXPECT_TRUE(request->Succeeded()) << request->error;
        EXPECT_EQ(request->response, "stored");
        const auto received = server.Requests();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].method, "PUT");
        EXPECT_EQ(received[0].path, "/players/p1.json");
        // Compared inside EXPECT_TRUE so that a mismatch does not print 300 KB.
        EXPECT_TRUE(received[0].body == body) << "body differs";
        EXPECT_EQ(received[0].Header("content-type"), std::vector<std::string>{"application/json"});
        // curl may add "Expect: 100-continue" to a large upload and hold the body back for an
        // interim answer, which this server never sends.
        EXPECT_TRUE(received[0].Header("expect").empty());
    }
}

TEST(CurlTransport, CallerHeadersAreSentAndOverrideTheContentType) {
    TestServer server([](const Received&) { return Answer(200, ""); });
    auto transport = platform::MakeCurlTransport();
    // The lower-case name checks that the default is replaced whatever the spelling. If both were
    // sent, Header would return two values and the comparison below would fail.
    auto request = Put(server.Url("/x"), "plain", {"content-type: text/plain", "X-Ornamo-Build: 7"});
    transport->Start(request);

    ASSERT_TRUE(PollUntilDone(*transport, {request}));
    const auto received = server.Requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].Header("content-type"), std::vector<std::string>{"text/plain"});
    EXPECT_EQ(received[0].Header("x-ornamo-build"), std::vector<std::string>{"7"});
}

TEST(CurlTransport, ErrorStatusIsAnAnswerNotATransportFailure) {
    for (long status : {404L, 500L}) {
        SCOPED_TRACE(status);
        TestServer server([status](const Received&) { return Answer(status, "why " + std::to_string(status)); });
        auto transport = platform::MakeCurlTransport();
        auto request = Get(server.Url("/missing"));
        transport->Start(request);

        ASSERT_TRUE(PollUntilDone(*transport, {request}));
        EXPECT_EQ(request->status, status);
        EXPECT_EQ(request->response, "why " + std::to_string(status));
        // error is kept for failures of the transport itself. A 404 leaves it empty, and
        // Succeeded() is false because of the status alone.
        EXPECT_EQ(request->error, "");
        EXPECT_FALSE(request->Succeeded());
    }
}

TEST(CurlTransport, RefusedConnectionGivesStatusZeroAndAnError) {
    QuietLog quiet;
    auto transport = platform::MakeCurlTransport();
    auto request = Get("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/");
    transport->Start(request);

    ASSERT_TRUE(PollUntilDone(*transport, {request}));
    EXPECT_EQ(request->status, 0);
    EXPECT_NE(request->error, "");
    EXPECT_FALSE(request->Succeeded());
    EXPECT_EQ(transport->InFlight(), 0u);
}

TEST(CurlTransport, ConnectionClosedWithoutAnswerGivesAnError) {
    QuietLog quiet;
    TestServer server([](const Received&) { return Reply{.kind = Reply::Kind::Close}; });
    auto transport = platform::MakeCurlTransport();
    auto request = Get(server.Url("/"));
    transport->Start(request);

    ASSERT_TRUE(PollUntilDone(*transport, {request}));
    EXPECT_EQ(request->status, 0);
    EXPECT_NE(request->error, "");
    // The request did reach the server, and it was not sent again after the connection closed.
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(CurlTransport, TimeoutEndsARequestTheServerNeverAnswers) {
    QuietLog quiet;
    TestServer server([](const Received&) { return Reply{.kind = Reply::Kind::Hang}; });
    // The limit of 1 is far below DEADLINE, so it is the transport and not PollUntil that ends the
    // wait.
    auto transport = platform::MakeCurlTransport(1);
    auto request = Get(server.Url("/slow"));
    transport->Start(request);

    ASSERT_TRUE(PollUntilDone(*transport, {request}));
    EXPECT_EQ(request->status, 0);
    EXPECT_NE(request->error.find("Timeout"), std::string::npos) << request->error;
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(CurlTransport, TheHeadlessPlatformGivesItsTransportsTheTimeLimitOfTheSettings) {
    QuietLog quiet;
    TestServer server([](const Received&) { return Reply{.kind = Reply::Kind::Hang}; });
    platform::HeadlessPlatform platform;
    // Set before MakeTransport, so that the transport made next carries the limit.
    platform.SetHttpTimeout(1);
    auto transport = platform.MakeTransport();
    auto request = Get(server.Url("/slow"));
    transport->Start(request);

    ASSERT_TRUE(PollUntilDone(*transport, {request}));
    EXPECT_NE(request->error.find("Timeout"), std::string::npos) << request->error;
}

TEST(CurlTransport, SeveralRequestsInFlightAtOnceAllComplete) {
    constexpr size_t COUNT = 5;
    // Holding every reply until all have arrived proves the requests travel side by side.
    TestServer server([](const Received& r) { return Answer(200, r.method + " " + r.path + " " + r.body); }, COUNT);
    auto transport = platform::MakeCurlTransport();
    std::vector<std::shared_ptr<HttpRequest>> requests;
    for (size_t i = 0; i < COUNT; ++i) {
        const std::string path = "/item/" + std::to_string(i);
        requests.push_back(i % 2 == 0 ? Get(server.Url(path)) : Put(server.Url(path), "v" + std::to_string(i)));
        transport->Start(requests.back());
    }
    // All five are pending before the first Poll. A transport that sent them one after another
    // would never get its first reply, since the server holds it for the fifth request.
    EXPECT_EQ(transport->InFlight(), COUNT);

    ASSERT_TRUE(PollUntilDone(*transport, requests));
    for (size_t i = 0; i < COUNT; ++i) {
        const std::string path = "/item/" + std::to_string(i);
        EXPECT_TRUE(requests[i]->Succeeded()) << requests[i]->error;
        // The reply names method, path and body, so a mix-up between requests would show: request
        // 3 gets "PUT /item/3 v3", request 2 gets "GET /item/2 " with nothing after the space.
        EXPECT_EQ(requests[i]->response, i % 2 == 0 ? "GET " + path + " " : "PUT " + path + " v" + std::to_string(i));
    }
    EXPECT_EQ(server.Requests().size(), COUNT);
}

TEST(CurlTransport, HeaderWithLineBreakIsRejectedWithoutSending) {
    QuietLog quiet;
    TestServer server([](const Received&) { return Answer(200, "ok"); });
    auto transport = platform::MakeCurlTransport();
    // A line break inside a header would put a second header line on the wire. The cases cover CR
    // LF, a lone LF, a CR at the very end and a NUL.
    const std::vector<std::string> badHeaders = {
        "X-A: 1\r\nX-Injected: 2",
        "X-A: 1\nX-Injected: 2",
        "X-A: 1\r",
        std::string("X-A: 1") + '\0' + "X-Injected: 2",
    };
    for (const std::string& header : badHeaders) {
        auto bad = Get(server.Url("/bad"));
        // The faulty header comes second, so checking the first entry of the list is not enough.
        bad->headers = {"X-Fine: yes", header};
        transport->Start(bad);
        // No Poll has run yet: the refusal has to happen inside Start.
        EXPECT_TRUE(bad->done);
        EXPECT_NE(bad->error, "");
        EXPECT_EQ(bad->status, 0);
    }
    EXPECT_EQ(transport->InFlight(), 0u);

    auto good = Get(server.Url("/good"));
    transport->Start(good);
    ASSERT_TRUE(PollUntilDone(*transport, {good}));
    const auto received = server.Requests();
    // A single record after a finished request shows that none of the refused ones were sent, and
    // that the transport still works after refusing them.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].path, "/good");
}

TEST(CurlTransport, SpeaksOnlyHttpAndHttps) {
    QuietLog quiet;
    TestServer server([](const Received&) { return Answer(200, "ok"); });
    auto transport = platform::MakeCurlTransport();
    const std::string port = std::to_string(server.Port());
    // curl can handle these schemes too where they are built in, so the transport has to rule them
    // out. The file URL needs no network at all; if it were read, its content would show up in
    // response.
    const std::vector<std::string> urls = {"file:///etc/hostname", "ftp://127.0.0.1:" + port + "/",
                                           "dict://127.0.0.1:" + port + "/d"};
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        auto request = Get(url);
        transport->Start(request);
        ASSERT_TRUE(PollUntilDone(*transport, {request}));
        EXPECT_EQ(request->status, 0);
        EXPECT_NE(request->error, "");
        EXPECT_EQ(request->response, "");
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST(CurlTransport, RedirectIsDeliveredNotFollowed) {
    TestServer server([](const Received& r) {
        // Following the redirect would show three times over: status 200, the body "target" and a
        // second recorded request.
        if (r.path == "/moved") return Reply{.status = 302, .body = "see elsewhere", .headers = {"Location: /target"}};
        return Answer(200, "target");
    });
    auto transport = platform::MakeCurlTransport();
    auto request = Get(server.Url("/moved"));
    transport->Start(request);

    ASSERT_TRUE(PollUntilDone(*transport, {request}));
    EXPECT_EQ(request->status, 302);
    EXPECT_EQ(request->response, "see elsewhere");
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(CurlTransport, AnswersBeyondEightMegabytesAreCutOff) {
    QuietLog quiet;
    constexpr size_t LIMIT = 8u * 1024u * 1024u;
    struct Case {
        size_t size;
        bool announceLength;
        bool accepted;
    };
    // 8 MB is 8388608 bytes, and an answer of exactly that size is still accepted. One byte more
    // is refused both with an announced length, which gives it away in the head, and without one,
    // where the transport has to count the bytes as they arrive.
    for (const Case c : {Case{LIMIT, false, true}, Case{LIMIT + 1, false, false}, Case{LIMIT + 1, true, false},
                         Case{9 * 1024 * 1024, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, length announced " << c.announceLength);
        TestServer server([c](const Received&) {
            return Reply{.body = std::string(c.size, 'z'), .announceLength = c.announceLength};
        });
        auto transport = platform::MakeCurlTransport();
        auto request = Get(server.Url("/big"));
        transport->Start(request);

        ASSERT_TRUE(PollUntilDone(*transport, {request}));
        EXPECT_EQ(request->Succeeded(), c.accepted) << request->error;
        // A refused answer leaves response empty; the part already received is not handed over.
        EXPECT_EQ(request->response.size(), c.accepted ? c.size : 0u);
        EXPECT_EQ(request->error.empty(), c.accepted);
    }
}

TEST(CurlTransport, DestroyingTheTransportCancelsRequestsInFlight) {
    QuietLog quiet;
    TestServer server([](const Received&) { return Reply{.kind = Reply::Kind::Hang}; });
    auto transport = platform::MakeCurlTransport();
    auto request = Get(server.Url("/hang"));
    transport->Start(request);
    // Waits until the server has recorded the request, so the transport is destroyed while it is
    // truly waiting for an answer.
    ASSERT_TRUE(PollUntil(*transport, [&server] { return !server.Requests().empty(); }));
    EXPECT_FALSE(request->done);

    transport.reset();
    // The test still holds the request after the transport is gone. done has to be set, or a
    // caller waiting for it would wait forever.
    EXPECT_TRUE(request->done);
    EXPECT_EQ(request->status, 0);
    EXPECT_EQ(request->error, "cancelled");
}

TEST(CurlTransport, ReusedRequestStartsFromAClearAnswer) {
    TestServer server(
        [](const Received& r) { return Answer(r.path == "/a" ? 200 : 404, r.path == "/a" ? "first" : ""); });
    auto transport = platform::MakeCurlTransport();
    auto request = Get(server.Url("/a"));
    transport->Start(request);
    ASSERT_TRUE(PollUntilDone(*transport, {request}));
    ASSERT_EQ(request->response, "first");

    request->url = server.Url("/b");
    // The same object is sent again. The checks before the next Poll show that Start itself clears
    // the 200 and "first" of the earlier answer.
    transport->Start(request);
    EXPECT_FALSE(request->done);
    EXPECT_EQ(request->status, 0);
    EXPECT_EQ(request->response, "");
    ASSERT_TRUE(PollUntilDone(*transport, {request}));
    EXPECT_EQ(request->status, 404);
    // The second answer has an empty body, so text left over from the first would be seen here.
    EXPECT_EQ(request->response, "");
}

}  // namespace
