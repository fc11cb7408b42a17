#include "Server.h"
#include "ServerLimits.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace ornamodb {
namespace {

using Clock = std::chrono::steady_clock;

// A code without a phrase of its own gets "Error", so AppendAnswer can form a status line for
// whatever number a handler returns.
const char* StatusText(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

// Appends rather than replaces, so the answers to pipelined requests queue up in one buffer in
// request order. The length counts bytes of `body`, and a client on a kept connection relies on it
// to find where the next answer starts.
void AppendAnswer(std::string& out, int status, std::string_view body, bool close, int idleSeconds) {
    out += "HTTP/1.1 ";
    out += std::to_string(status);
    out += ' ';
    out += StatusText(status);
    out += "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: ";
    out += std::to_string(body.size());
    // Pages on any origin may read and write, as with the hosted service (its
    // rules, not the browser, decide who may do what).
    out += "\r\nAccess-Control-Allow-Origin: *\r\nAccess-Control-Allow-Methods: GET, PUT, POST, OPTIONS"
           "\r\nAccess-Control-Allow-Headers: Content-Type\r\nAccess-Control-Max-Age: 600";
    if (close) {
        out += "\r\nConnection: close\r\n\r\n";
    } else {
        out += "\r\nKeep-Alive: timeout=";
        out += std::to_string(idleSeconds);
        out += "\r\n\r\n";
    }
    out += body;
}

struct Connection {
    int fd = -1;
    std::string peer;       // the client's address
    size_t charged = 0;     // body memory taken for the request being read or answered
    bool bodyPaused = false;  // not read from until what it sent is parsed
    uint64_t id = 0;        // unique for the server's life, unlike the descriptor
    bool waiting = false;   // an answer is being made on a worker; later requests wait
    std::string in;
    size_t parsed = 0;  // where the next request starts in `in`
    std::string out;
    size_t sent = 0;
    // The answers in `out` that wait for a write to be on disk: where each starts and the
    // write's number. Nothing from the first of them on is sent before they are released.
    std::vector<std::pair<size_t, uint64_t>> held;
    size_t counted = 0;     // the bytes of `out` not yet sent, as counted in the server's total
    bool stalled = false;   // requests wait in `in` for answers to go out
    bool paused = false;    // ... for all connections' answers to go out: the socket is not read
    bool closeAfter = false;  // close once `out` is sent
    bool lingering = false;   // answered and half-closed: the rest of the input is dropped
    bool sentContinue = false;
    bool writing = false;  // waiting for the socket to take more output
    bool touched = false;
    bool eof = false;
    std::function<void(int, std::string)> takeOver;  // handed over once this pass is settled
    Clock::time_point active = Clock::now();
    Clock::time_point requestStart{};
};

std::string AddressText(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
    else if (address.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
    return text;
}

}  // namespace


class HttpServer::Loop {
public:
    explicit Loop(HttpServer& server) : server_(server) {}
    ~Loop() {
        // Closed here and not at the end of Run, because a worker may still call Finish after the
        // loop has left Run.
        if (wakeFd_ >= 0) ::close(wakeFd_);
    }

    // From a worker: the answer of connection `id` on descriptor `fd` is ready.
    void Finish(int fd, uint64_t id, HttpAnswer answer, bool keepAlive) {
        {
            std::lock_guard lock(doneMutex_);
            // Queued before the write to wakeFd_, so that the loop finds the answer when it wakes.
            done_.push_back(Done{fd, id, std::move(answer), keepAlive});
        }
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }

    void Run() {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        if (epoll_ < 0) return;
        wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLEXCLUSIVE;
        ev.data.ptr = &listenMark_;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, server_.listenFd_, &ev);
        ev.events = EPOLLIN;
        ev.data.ptr = &stopMark_;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, server_.stopFd_, &ev);
        ev.data.ptr = &wakeMark_;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeFd_, &ev);
        epoll_event events[128];
        bool stopping = false;
        auto lastSweep = Clock::now();
        const auto poll = std::chrono::microseconds(server_.options_.pollMicros);
        bool served = false;
        while (!stopping) {
            int n = 0;
            if (served && poll.count() > 0) {
                // Waking a sleeping thread costs far more than a look, and a client's next
                // request often comes within microseconds of its answer.
                const auto until = Clock::now() + poll;
                while ((n = ::epoll_wait(epoll_, events, 128, 0)) == 0 && Clock::now() < until) {
                }
            }
            // Paused connections and a listening socket set aside are looked at again soon.
            if (n == 0) n = ::epoll_wait(epoll_, events, 128, paused_.empty() && listening_ ? 250 : 10);
            if (n < 0 && errno != EINTR) break;
            served = n > 0;
            touched_.clear();
            maxSeq_ = 0;
            if (!listening_ && Clock::now() >= acceptAgain_) ListenAgain();
            for (int i = 0; i < n; ++i) {
                void* mark = events[i].data.ptr;
                if (mark == &listenMark_) {
                    Accept();
                } else if (mark == &stopMark_) {
                    stopping = true;
                } else if (mark == &wakeMark_) {
                    TakeFinished();
                } else {
                    Connection& c = *static_cast<Connection*>(mark);
                    if (c.paused) {
                        // Not read until answers go out; a connection gone is closed.
                        if (events[i].events & (EPOLLHUP | EPOLLERR)) Close(c);
                        continue;
                    }
                    Touch(c);
                    if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)) Receive(c);
                    if (!c.writing) Process(c);
                }
            }
            Resume();
            Settle();
            const auto now = Clock::now();
            if (now - lastSweep > std::chrono::milliseconds(500)) {
                Sweep(now);
                lastSweep = now;
            }
        }
        for (auto& [fd, c] : connections_) {
            ::close(fd);
            --server_.connections_;
        }
        connections_.clear();
        ::close(epoll_);
    }

private:
    struct Done {
        int fd;
        uint64_t id;
        HttpAnswer answer;
        bool keepAlive;
    };

    void TakeFinished() {
        uint64_t count = 0;
        // Reading resets the counter before the list is taken. An answer queued in between either
        // comes along in the swap or raises the counter again, so none is left lying; at worst
        // there is one wake-up with nothing to do.
        [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
        std::vector<Done> done;
        {
            std::lock_guard lock(doneMutex_);
            done.swap(done_);
        }
        for (Done& d : done) {
            auto it = connections_.find(d.fd);
            // The descriptor may have been closed and given to a new client while the job ran; the
            // id tells them apart.
            if (it == connections_.end() || it->second->id != d.id) continue;  // gone meanwhile
            Connection& c = *it->second;
            c.waiting = false;
            c.active = Clock::now();
            Touch(c);
            // Appended before Process goes on with the requests that queued up behind this one,
            // which keeps the answers in request order.
            Append(c, std::move(d.answer), d.keepAlive);
            if (!c.writing) Process(c);
        }
    }

    void Append(Connection& c, HttpAnswer answer, bool keepAlive) {
        if (answer.sync) {
            c.held.emplace_back(c.out.size(), answer.sync);
            maxSeq_ = std::max(maxSeq_, answer.sync);
        }
        AppendAnswer(c.out, answer.status, answer.body, !keepAlive, server_.options_.idleSeconds);
        if (!keepAlive) c.closeAfter = true;
    }

    void Touch(Connection& c) {
        if (!c.touched) {
            c.touched = true;
            touched_.push_back(&c);
        }
    }

    void Accept() {
        for (int i = 0; i < 64; ++i) {
            sockaddr_storage from{};
            socklen_t fromSize = sizeof from;
            const int fd = ::accept4(server_.listenFd_, reinterpret_cast<sockaddr*>(&from), &fromSize,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // The connection would stay in the queue and wake the loop at once again.
                    if (Shed()) continue;
                    BackOff();
                }
                return;
            }
            if (server_.connections_.load() >= server_.connectionLimit_) {
                ::close(fd);
                Shedding(true);
                continue;
            }
            Shedding(false);
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto c = std::make_unique<Connection>();
            c->fd = fd;
            c->id = ++lastId_;
            c->peer = AddressText(from);
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLRDHUP;
            ev.data.ptr = c.get();
            if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
                ::close(fd);
                continue;
            }
            ++server_.connections_;
            connections_.emplace(fd, std::move(c));
        }
    }

    // Out of descriptors: the spare one is given up to take the newest connection and
    // close it. False when there was none to take, or no spare.
    bool Shed() {
        Shedding(true);
        std::lock_guard lock(server_.spareMutex_);
        if (server_.spareFd_ < 0) return false;
        ::close(server_.spareFd_);
        const int fd = ::accept4(server_.listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) ::close(fd);
        server_.spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        return fd >= 0 && server_.spareFd_ >= 0;
    }

    // Stops listening on this loop for a moment (the other loops still do).
    void BackOff() {
        if (!listening_) return;
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, server_.listenFd_, nullptr);
        listening_ = false;
        acceptAgain_ = Clock::now() + std::chrono::milliseconds(100);
    }

    void ListenAgain() {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLEXCLUSIVE;
        ev.data.ptr = &listenMark_;
        listening_ = ::epoll_ctl(epoll_, EPOLL_CTL_ADD, server_.listenFd_, &ev) == 0;
        if (!listening_) acceptAgain_ = Clock::now() + std::chrono::milliseconds(100);
        std::lock_guard lock(server_.spareMutex_);
        if (server_.spareFd_ < 0) server_.spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }

    // Said once when connections start being closed for want of descriptors, and once when
    // they are taken again.
    void Shedding(bool now) {
        if (server_.shedding_.load() == now || server_.shedding_.exchange(now) == now) return;
        if (now)
            std::fprintf(stderr, "ornamo-db: out of connections (%zu open, a limit of %zu within the descriptor limit): "
                         "new ones are closed at once\n", server_.connections_.load(), server_.connectionLimit_);
        else
            std::fprintf(stderr, "ornamo-db: connections are taken again (%zu open)\n", server_.connections_.load());
    }

    void Receive(Connection& c) {
        char buffer[65536];
        while (true) {
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                if (!c.lingering) {
                    if (c.in.size() == c.parsed) c.requestStart = Clock::now();
                    c.in.append(buffer, static_cast<size_t>(n));
                }
                // Past a head and the body it was allowed to send: the rest waits in the socket,
                // unread until what came is parsed (and a body's memory taken).
                if (c.in.size() - c.parsed > server_.options_.maxHeaderBytes + c.charged) {
                    PauseBody(c);
                    return;
                }
                // A short read emptied the socket; what comes next wakes the loop again.
                if (static_cast<size_t>(n) < sizeof buffer) return;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            c.eof = true;  // closed by the peer, or broken
            return;
        }
    }

    void Refuse(Connection& c, int status, std::string_view message) {
        AppendAnswer(c.out, status, ErrorBody(message), true, server_.options_.idleSeconds);
        // After a refusal the start of the next request is unknown, so the connection can't be
        // used further.
        c.closeAfter = true;
    }

    static std::string ErrorBody(std::string_view message) { return HttpServer::ErrorBody(message); }

    // Stops reading a connection until Process took what it sent. Nothing is watched for
    // meanwhile but a hang-up or an error, which epoll reports always.
    void PauseBody(Connection& c) {
        c.bodyPaused = true;
        if (!c.writing) Watch(c, 0);
    }

    void ResumeBody(Connection& c) {
        if (!c.bodyPaused) return;
        c.bodyPaused = false;
        if (!c.writing && !c.paused) Watch(c, EPOLLIN | EPOLLRDHUP);
    }

    // Takes the body memory of the request being read, once its head tells the length.
    bool Charge(Connection& c, size_t bodyBytes) {
        if (bodyBytes <= c.charged) return true;
        std::string_view why;
        if (const int refusal = server_.ChargeBodies(c.peer, bodyBytes - c.charged, why)) {
            Refuse(c, refusal, why);
            return false;
        }
        c.charged = bodyBytes;
        return true;
    }

    void Uncharge(Connection& c) {
        if (c.charged) server_.ReleaseBodies(c.peer, c.charged);
        c.charged = 0;
    }

    void Process(Connection& c) {
        const ServerOptions& o = server_.options_;
        c.stalled = false;
        while (!c.closeAfter && !c.lingering && !c.waiting && !c.takeOver) {
            const std::string_view view = std::string_view(c.in).substr(c.parsed);
            if (view.empty()) break;
            // Answers nobody takes are not made without end: the requests wait.
            Account(c);
            if (c.out.size() - c.sent > o.maxUnsentBytes || server_.unsent_.load() > o.maxUnsentTotal) {
                c.stalled = true;
                if (c.out.size() == c.sent) Pause(c);  // only the others' answers are in the way
                break;
            }
            RequestRead read = ReadRequest(view, o);
            if (read.status == RequestRead::Status::Refused) {
                Refuse(c, read.refusal, read.why);
                break;
            }
            if (!Charge(c, read.bodyBytes)) break;
            if (read.status == RequestRead::Status::Partial) {
                if (read.expectContinue && !c.sentContinue) {
                    c.out += "HTTP/1.1 100 Continue\r\n\r\n";
                    c.sentContinue = true;
                }
                break;
            }
            HttpRequest& request = read.request;
            request.peer = c.peer;
            const bool keepAlive = read.keepAlive;
            c.parsed += read.bytes;
            c.sentContinue = false;
            if (c.parsed < c.in.size()) c.requestStart = Clock::now();

            HttpAnswer answer;
            try {
                // A browser's preflight of a cross-origin PUT or POST: the headers above allow it.
                if (request.method == "OPTIONS")
                    answer = {200, "", 0};
                else
                    answer = server_.handler_(request);
            } catch (const std::exception& e) {
                answer = {500, ErrorBody(std::string("the server failed: ") + e.what()), 0, {}};
            }
            Workers* workers = answer.local ? server_.localWorkers_ : server_.workers_;
            if (answer.later && workers) {
                // The job holds the request's body now: its memory is given back when it ends.
                auto charge = std::make_shared<BodyCharge>(&server_, c.peer, std::exchange(c.charged, 0));
                std::function<void()> job = [this, fd = c.fd, id = c.id, job = std::move(answer.later), keepAlive,
                                             charge] {
                    HttpAnswer made;
                    try {
                        made = job();
                    } catch (const std::exception& e) {
                        made = {500, ErrorBody(std::string("the server failed: ") + e.what()), 0, {}};
                    }
                    made.later = nullptr;
                    charge->Release();
                    Finish(fd, id, std::move(made), keepAlive);
                };
                if (workers->Post(job)) {
                    c.waiting = true;
                    break;
                }
                answer = {503, ErrorBody("too many requests wait for an answer; try again later"), 0, {}};
            }
            Uncharge(c);
            if (answer.takeOver) {
                // The connection is handed over once what it owes before is on its way.
                c.takeOver = std::move(answer.takeOver);
                Touch(c);
                break;
            }
            Append(c, std::move(answer), keepAlive);
        }
        if (c.parsed == c.in.size()) {
            c.in.clear();
            c.parsed = 0;
            // A large request's buffer goes back at once, not when the connection ends.
            if (c.in.capacity() > (1u << 20)) std::string().swap(c.in);
        } else if (c.parsed > 65536) {
            c.in.erase(0, c.parsed);
            c.parsed = 0;
        }
        Account(c);
        if (c.bodyPaused && !c.waiting && c.in.size() - c.parsed <= o.maxHeaderBytes + c.charged) ResumeBody(c);
    }

    // Brings the server's count of unsent bytes up to date with `c`.
    void Account(Connection& c) {
        const size_t now = c.out.size() - c.sent;
        if (now > c.counted)
            server_.unsent_ += now - c.counted;
        else if (now < c.counted)
            server_.unsent_ -= c.counted - now;
        c.counted = now;
    }

    // Stops reading `c` until the answers of all connections are below their bound again.
    void Pause(Connection& c) {
        if (c.paused) return;
        c.paused = true;
        paused_.push_back(&c);
        if (!c.writing) Watch(c, 0);  // a hang-up is still reported
    }

    void Resume() {
        if (paused_.empty() || server_.unsent_.load() > server_.options_.maxUnsentTotal) return;
        std::vector<Connection*> resumed;
        resumed.swap(paused_);
        for (Connection* c : resumed) {
            c->paused = false;
            if (!c->writing && !c->bodyPaused) Watch(*c, EPOLLIN | EPOLLRDHUP);
            Touch(*c);
            if (!c->writing) Process(*c);
        }
    }

    // Makes this pass's writes durable, then sends what may be sent. Requests read while
    // answers go out (a socket that drained) have answers that wait for a sync of their own.
    void Settle() {
        bool wrote = false;
        while (!touched_.empty()) {
            if (maxSeq_) {
                server_.sync_(maxSeq_);
                for (Connection* c : touched_) Release(*c);
                maxSeq_ = 0;
                wrote = true;
            }
            // Flushing may touch them again (answers that wait for the next round).
            flushing_.clear();
            flushing_.swap(touched_);
            for (Connection* c : flushing_) c->touched = false;
            for (Connection* c : flushing_) {
                if (!Flush(*c))
                    Close(*c);
                else if (c->takeOver && !c->touched && c->held.empty())
                    HandOver(*c);  // an event stream: its socket goes to the stream's thread
            }
        }
        if (wrote && server_.afterWrites_) server_.afterWrites_();
    }

    // The held answers of `c` go out if their writes were kept; from the first that was
    // not, every later answer becomes one refusal, and the connection ends.
    void Release(Connection& c) {
        for (const auto& [at, seq] : c.held) {
            if (server_.sync_(seq)) continue;
            c.out.resize(at);
            AppendAnswer(c.out, 500, ErrorBody("the data could not be stored"), true, server_.options_.idleSeconds);
            c.closeAfter = true;
            c.in.clear();
            c.parsed = 0;
            break;
        }
        c.held.clear();
        Account(c);
    }

    // False when the connection is done with.
    bool Flush(Connection& c) {
        while (true) {
            const size_t limit = c.held.empty() ? c.out.size() : c.held.front().first;
            while (c.sent < limit) {
                const ssize_t n = ::send(c.fd, c.out.data() + c.sent, limit - c.sent, MSG_NOSIGNAL);
                if (n > 0) {
                    c.sent += static_cast<size_t>(n);
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    if (!c.writing) Watch(c, EPOLLOUT);
                    c.writing = true;
                    Account(c);
                    return true;
                }
                return false;
            }
            if (!c.held.empty()) {
                // The rest waits for its writes' sync, in the next round of Settle.
                Touch(c);
                Account(c);
                return true;
            }
            // A large answer's buffer is not kept for the small ones that follow.
            if (c.out.capacity() > (1u << 20))
                std::string().swap(c.out);
            else
                c.out.clear();
            c.sent = 0;
            Account(c);
            if (!c.writing && !c.stalled) break;
            if (c.writing) {
                c.writing = false;
                Watch(c, c.paused || c.bodyPaused ? 0 : EPOLLIN | EPOLLRDHUP);
            }
            if (c.paused) break;
            Process(c);  // requests that arrived, or waited, while the answers were going out
            if (c.out.empty()) break;
        }
        if (c.closeAfter && !c.lingering) {
            // Half-closed so that the answer arrives before the connection ends.
            ::shutdown(c.fd, SHUT_WR);
            c.lingering = true;
            c.in.clear();
            c.parsed = 0;
            c.active = Clock::now();
        }
        if (c.eof && !c.stalled) return false;
        if (!c.lingering) c.active = Clock::now();
        return true;
    }

    void Watch(Connection& c, uint32_t events) {
        epoll_event ev{};
        ev.events = events;
        ev.data.ptr = &c;
        ::epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &ev);
    }

    void Close(Connection& c) {
        Uncharge(c);
        const int fd = c.fd;
        c.out.clear();
        c.sent = 0;
        Account(c);
        if (c.touched) touched_.erase(std::find(touched_.begin(), touched_.end(), &c));
        if (c.paused) paused_.erase(std::find(paused_.begin(), paused_.end(), &c));
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        --server_.connections_;
        connections_.erase(fd);
    }

    // The connection leaves the loop, its socket and unsent output going to its new owner.
    void HandOver(Connection& c) {
        const int fd = c.fd;
        auto takeOver = std::move(c.takeOver);
        std::string pending = c.out.substr(c.sent);
        Uncharge(c);
        c.out.clear();
        c.sent = 0;
        Account(c);
        if (c.touched) touched_.erase(std::find(touched_.begin(), touched_.end(), &c));
        if (c.paused) paused_.erase(std::find(paused_.begin(), paused_.end(), &c));
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        --server_.connections_;
        connections_.erase(fd);
        takeOver(fd, std::move(pending));
    }

    // Closes what has run out of time: one second for a lingering connection, requestSeconds from
    // the first byte of a partial request, idleSeconds since the last activity otherwise.
    void Sweep(Clock::time_point now) {
        const ServerOptions& o = server_.options_;
        // Collected first because Close erases from the map that is being walked.
        std::vector<Connection*> expired;
        for (auto& [fd, c] : connections_) {
            if (c->waiting) continue;  // its answer is being made
            const bool partial = c->parsed < c->in.size();
            if (c->lingering ? now - c->active > std::chrono::seconds(1)
                : partial    ? now - c->requestStart > std::chrono::seconds(o.requestSeconds)
                             : now - c->active > std::chrono::seconds(o.idleSeconds))
                expired.push_back(c.get());
        }
        for (Connection* c : expired) Close(*c);
    }

    HttpServer& server_;
    int epoll_ = -1;
    char listenMark_ = 0, stopMark_ = 0, wakeMark_ = 0;
    int wakeFd_ = -1;
    std::mutex doneMutex_;
    std::vector<Done> done_;
    static inline std::atomic<uint64_t> lastId_{0};
    std::unordered_map<int, std::unique_ptr<Connection>> connections_;
    std::vector<Connection*> touched_, flushing_;
    std::vector<Connection*> paused_;  // waiting for all connections' answers to go out
    uint64_t maxSeq_ = 0;
    Clock::time_point acceptAgain_{};  // while out of descriptors: when to listen again
    bool listening_ = true;
};

// The handler and the sync function are called on the loop threads, with more than one loop at the
// same time, so both have to bear concurrent calls. While either runs, the other connections of
// that loop wait.
HttpServer::HttpServer(Handler handler, Sync sync, ServerOptions options)
    : handler_(std::move(handler)), sync_(std::move(sync)), options_(options) {}

HttpServer::~HttpServer() {
    Stop();
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    if (stopFd_ >= 0) ::close(stopFd_);
    if (spareFd_ >= 0) ::close(spareFd_);
}

std::string HttpServer::ErrorBody(std::string_view message) {
    std::string body = "{\"error\":\"";
    for (char ch : message) {
        // Compared as unsigned: where char is signed, the bytes of a non-ASCII UTF-8 character
        // would be negative and be escaped as control characters.
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            body += '\\';
            body += ch;
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            body += escaped;
        } else {
            body += ch;
        }
    }
    return body + "\"}";
}

// Binds the first of the host's addresses that works and returns the port in use, or -1. Success
// shows in the return value only, since `error` may still hold the failure of an address tried
// earlier.
int HttpServer::Listen(const std::string& host, int port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        error = std::string("the address cannot be used: ") + ::gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = found; a; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, options_.backlog) == 0) break;
        error = std::strerror(errno);
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(found);
    if (fd < 0) return -1;
    // Asks the socket for its port, because with port 0 the system picks one.
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
    listenFd_ = fd;
    stopFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (bound.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

void HttpServer::Run() {
    // Connections beyond what the descriptor limit leaves room for (files, the loops' own)
    // are closed at once rather than left to fail every later open.
    connectionLimit_ = options_.maxConnections;
    if (rlimit limit{}; ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const size_t room = static_cast<size_t>(limit.rlim_cur);
        connectionLimit_ = std::min(connectionLimit_, room > 128 ? room - 64 : room / 2);
    }
    if (spareFd_ < 0) spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::vector<std::unique_ptr<Loop>> loops;
    for (int i = 0; i < std::max(1, options_.loops); ++i) loops.push_back(std::make_unique<Loop>(*this));
    auto workers = std::make_unique<Workers>(options_.workers, options_.maxQueued);
    auto localWorkers = std::make_unique<Workers>(options_.localWorkers, options_.maxQueued);
    workers_ = workers.get();
    localWorkers_ = localWorkers.get();
    for (size_t i = 1; i < loops.size(); ++i) threads_.emplace_back([&loops, i] { loops[i]->Run(); });
    loops[0]->Run();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    // The loops are done: the jobs still running finish into loops that no longer read.
    workers_ = nullptr;
    localWorkers_ = nullptr;
    workers.reset();
    localWorkers.reset();
}

// Only signals; Run returns later, once each loop has finished its current pass. A call between
// Listen and Run isn't lost, because the counter stays raised and the loops end on their first
// pass.
void HttpServer::Stop() {
    if (stopFd_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
}

}  // namespace ornamodb
