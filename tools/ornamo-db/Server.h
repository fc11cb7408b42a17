#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

// A small HTTP/1.1 server on epoll for the database's REST subset: keep-alive with an
// idle time-out, TCP_NODELAY, each answer in one write, every refusal with a JSON body.
// A few event loops share the listening socket; a write's answer (and a read's that shows
// a write not yet on disk) waits for its sync, which all the writes a loop read in one pass
// share. A connection's requests wait while its answers not yet sent (or all connections')
// exceed a bound; out of descriptors, the newest connections are closed at once.
namespace ornamodb {

struct HttpRequest {
    std::string method;
    std::string path;  // percent-decoded
    std::vector<std::pair<std::string, std::string>> params;
    std::string contentType;
    std::string accept;  // the Accept header
    std::string body;
    std::string peer;  // the client's address, as text (set by the server, not by ReadRequest)

    // The value of the query parameter `name` (empty when absent).
    [[nodiscard]] std::string Param(std::string_view name) const;
};

struct HttpAnswer {
    int status = 200;
    std::string body;   // JSON
    uint64_t sync = 0;  // when not 0: the write that must be durable first (else: a 500)
    // When set, the answer is this function's, run on a worker thread: for work that
    // waits on something else (another server, a file's sync) and would stall the loop.
    // The connection's later requests wait for it; other connections do not.
    std::function<HttpAnswer()> later;
    // A `later` that is local work (no waiting on another server): made by threads of its
    // own, so that it never queues behind work that waits.
    bool local = false;
    // When set, the connection is handed over after this request: the function owns the
    // socket from then on, with the output the connection still owed before it.
    std::function<void(int fd, std::string pending)> takeOver;
};

struct ServerOptions {
    int loops = 4;
    int backlog = 512;
    int idleSeconds = 5;            // a keep-alive connection idle this long is closed
    int requestSeconds = 10;        // a request not complete after this long is dropped
    size_t maxBodyBytes = 16u << 20;
    size_t maxLineBytes = 8192;     // the request line; longer is 414
    size_t maxHeaderBytes = 65536;
    size_t maxConnections = 20000;
    int workers = 4;       // threads for answers given `later` that wait on something
    int localWorkers = 2;  // threads for answers given `later` that are local work
    size_t maxQueued = 64;  // `later` answers waiting for a thread, per kind; past it: 503
    // The request bodies all connections may hold at once, and those of one client address;
    // past either the request is refused (503) before its body is read, and a body larger
    // than one client may hold alone is refused with 413.
    size_t maxBodyMemory = 256u << 20;
    size_t maxBodyMemoryPerClient = 64u << 20;
    // After a pass that served something, a loop keeps looking for new requests this long
    // before it sleeps, so that a client's next request finds it awake (0: sleep at once).
    int pollMicros = 50;
    // A connection's requests are not read on while its answers not yet sent exceed this,
    // nor anyone's while all connections' together exceed the second.
    size_t maxUnsentBytes = 4u << 20;
    size_t maxUnsentTotal = 64u << 20;
};

// What the front of a connection's bytes holds: a whole request, the start of one, or
// something to refuse (and close the connection on).
struct RequestRead {
    enum class Status { Partial, Whole, Refused };
    Status status = Status::Partial;
    HttpRequest request;           // Whole
    size_t bytes = 0;              // Whole: the bytes it took, body included
    bool keepAlive = true;         // Whole
    bool expectContinue = false;   // Partial: the client waits for "100 Continue" to send its body
    size_t bodyBytes = 0;          // Whole, and Partial once the head is in: the body's length
    int refusal = 0;               // Refused: the status to answer with
    std::string_view why;          // Refused: the message of its {"error": ...} body
};

// Reads the request at the front of `bytes` within the limits of `options`. Never throws.
[[nodiscard]] RequestRead ReadRequest(std::string_view bytes, const ServerOptions& options);

class HttpServer {
public:
    using Handler = std::function<HttpAnswer(const HttpRequest&)>;
    // Waits until the write `seq` is on disk; false when it was not kept (it is refused).
    using Sync = std::function<bool(uint64_t)>;

    HttpServer(Handler handler, Sync sync, ServerOptions options = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens; returns the port or -1 with `error` set.
    int Listen(const std::string& host, int port, std::string& error);
    // Serves until Stop; then answers what it already read and closes every connection.
    void Run();
    // From any thread or a signal-taking thread.
    void Stop();
    // Called on a loop once the answers of the writes it synced in one pass are sent: for
    // work the writes need before later requests, but not before their answers.
    void SetAfterWrites(std::function<void()> afterWrites) { afterWrites_ = std::move(afterWrites); }

    // The JSON text {"error": message}.
    static std::string ErrorBody(std::string_view message);

private:
    class Loop;
    class Workers;
    class BodyCharge;
    friend class BodyCharge;
    // Takes `bytes` more of the body memory for `peer`; 0 when taken, else the refusal's status.
    int ChargeBodies(const std::string& peer, size_t bytes, std::string_view& why);
    void ReleaseBodies(const std::string& peer, size_t bytes);
    Handler handler_;
    Sync sync_;
    std::function<void()> afterWrites_;
    ServerOptions options_;
    int listenFd_ = -1;
    int stopFd_ = -1;  // an eventfd every loop watches
    std::atomic<size_t> connections_{0};
    size_t connectionLimit_ = 0;       // maxConnections within the descriptor limit
    std::atomic<size_t> unsent_{0};    // answers' bytes not yet sent, all connections
    std::atomic<bool> shedding_{false};  // connections are being closed for want of descriptors
    std::mutex spareMutex_;
    int spareFd_ = -1;  // given up to take (and close) a connection when none are left
    std::vector<std::thread> threads_;
    Workers* workers_ = nullptr;  // while Run runs
    Workers* localWorkers_ = nullptr;
    std::mutex bodyMutex_;
    size_t bodyBytes_ = 0;  // guarded by bodyMutex_, as is the map
    std::unordered_map<std::string, size_t> bodyBytesByPeer_;
    bool saidFull_ = false, saidClientFull_ = false;
};

}  // namespace ornamodb
