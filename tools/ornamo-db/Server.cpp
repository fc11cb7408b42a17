#include "Server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace ornamodb {
namespace {

using Clock = std::chrono::steady_clock;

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

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX sequences decoded (a malformed one stays as it is); "+" is a space in a query only.
std::string Decode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += (plusIsSpace && c == '+') ? ' ' : c;
    }
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

bool ContainsToken(std::string_view value, std::string_view token) {
    std::string lower(value);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find(token) != std::string::npos;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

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
    uint64_t id = 0;        // unique for the server's life, unlike the descriptor
    bool waiting = false;   // an answer is being made on a worker; later requests wait
    std::string in;
    size_t parsed = 0;  // where the next request starts in `in`
    std::string out;
    size_t sent = 0;
    size_t heldFrom = std::string::npos;  // answers from here on wait for `waitSeq`
    uint64_t waitSeq = 0;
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

RequestRead Refused(int status, std::string_view why) {
    RequestRead read;
    read.status = RequestRead::Status::Refused;
    read.refusal = status;
    read.why = why;
    return read;
}

}  // namespace

RequestRead ReadRequest(std::string_view bytes, const ServerOptions& options) {
    const size_t headEnd = bytes.find("\r\n\r\n");
    const size_t lineEnd = bytes.find("\r\n");
    if ((lineEnd == std::string_view::npos ? bytes.size() : lineEnd) > options.maxLineBytes)
        return Refused(414, "the request line is too long");
    if (headEnd == std::string_view::npos) {
        if (bytes.size() > options.maxHeaderBytes) return Refused(431, "the request headers are too large");
        return {};
    }
    if (headEnd + 4 > options.maxHeaderBytes) return Refused(431, "the request headers are too large");
    const std::string_view line = bytes.substr(0, lineEnd);
    const size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1 || line.substr(sp2 + 1).substr(0, 7) != "HTTP/1.")
        return Refused(400, "not an HTTP request");
    RequestRead read;
    HttpRequest& request = read.request;
    request.method = std::string(line.substr(0, sp1));
    const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const bool http10 = line.substr(sp2 + 1) == "HTTP/1.0";
    bool keepAlive = !http10, expectContinue = false, chunked = false, lengthBad = false;
    size_t length = 0;
    for (size_t at = lineEnd + 2; at < headEnd;) {
        const size_t end = bytes.find("\r\n", at);
        const std::string_view header = bytes.substr(at, end - at);
        at = end + 2;
        const size_t colon = header.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = header.substr(0, colon), value = Trim(header.substr(colon + 1));
        if (EqualsNoCase(name, "content-length")) {
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
            lengthBad = ec != std::errc() || p != value.data() + value.size();
        } else if (EqualsNoCase(name, "transfer-encoding")) {
            chunked = true;
        } else if (EqualsNoCase(name, "connection")) {
            if (ContainsToken(value, "close")) keepAlive = false;
            if (ContainsToken(value, "keep-alive")) keepAlive = true;
        } else if (EqualsNoCase(name, "accept")) {
            request.accept = std::string(value);
        } else if (EqualsNoCase(name, "content-type")) {
            request.contentType = std::string(value);
        } else if (EqualsNoCase(name, "expect")) {
            expectContinue = ContainsToken(value, "100-continue");
        }
    }
    if (chunked) return Refused(411, "a request body needs a Content-Length");
    if (lengthBad) return Refused(400, "the Content-Length is not a number");
    if (length > options.maxBodyBytes) return Refused(413, "the request body is too large");
    const size_t total = headEnd + 4 + length;
    if (bytes.size() < total) {
        RequestRead partial;
        partial.expectContinue = expectContinue;
        return partial;
    }
    const size_t question = target.find('?');
    request.path = Decode(target.substr(0, question), false);
    if (question != std::string_view::npos) {
        std::string_view query = target.substr(question + 1);
        while (!query.empty()) {
            const size_t amp = query.find('&');
            const std::string_view pair = query.substr(0, amp);
            const size_t eq = pair.find('=');
            if (!pair.empty())
                request.params.emplace_back(Decode(pair.substr(0, eq), true),
                                            eq == std::string_view::npos ? "" : Decode(pair.substr(eq + 1), true));
            if (amp == std::string_view::npos) break;
            query.remove_prefix(amp + 1);
        }
    }
    request.body = std::string(bytes.substr(headEnd + 4, length));
    read.status = RequestRead::Status::Whole;
    read.bytes = total;
    read.keepAlive = keepAlive;
    return read;
}

namespace {
}  // namespace

std::string HttpRequest::Param(std::string_view name) const {
    for (const auto& [key, value] : params)
        if (key == name) return value;
    return {};
}

// The threads that make the answers given `later`. Stopped before the loops end, so a
// job never outlives the loop it reports to; jobs not yet started are dropped then.
class HttpServer::Workers {
public:
    explicit Workers(int count) {
        for (int i = 0; i < std::max(1, count); ++i) threads_.emplace_back([this] { Work(); });
    }
    ~Workers() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            jobs_.clear();
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    void Post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

private:
    void Work() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

class HttpServer::Loop {
public:
    explicit Loop(HttpServer& server) : server_(server) {}
    ~Loop() {
        if (wakeFd_ >= 0) ::close(wakeFd_);
    }

    // From a worker: the answer of connection `id` on descriptor `fd` is ready.
    void Finish(int fd, uint64_t id, HttpAnswer answer, bool keepAlive) {
        {
            std::lock_guard lock(doneMutex_);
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
            if (n == 0) n = ::epoll_wait(epoll_, events, 128, 250);
            if (n < 0 && errno != EINTR) break;
            served = n > 0;
            touched_.clear();
            maxSeq_ = 0;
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
                    Touch(c);
                    if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)) Receive(c);
                    if (!c.writing) Process(c);
                }
            }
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
        [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
        std::vector<Done> done;
        {
            std::lock_guard lock(doneMutex_);
            done.swap(done_);
        }
        for (Done& d : done) {
            auto it = connections_.find(d.fd);
            if (it == connections_.end() || it->second->id != d.id) continue;  // gone meanwhile
            Connection& c = *it->second;
            c.waiting = false;
            c.active = Clock::now();
            Touch(c);
            Append(c, std::move(d.answer), d.keepAlive);
            if (!c.writing) Process(c);
        }
    }

    void Append(Connection& c, HttpAnswer answer, bool keepAlive) {
        if (answer.sync) {
            if (c.heldFrom == std::string::npos) c.heldFrom = c.out.size();
            c.waitSeq = std::max(c.waitSeq, answer.sync);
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
            const int fd = ::accept4(server_.listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;
            if (server_.connections_.load() >= server_.options_.maxConnections) {
                ::close(fd);
                continue;
            }
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto c = std::make_unique<Connection>();
            c->fd = fd;
            c->id = ++lastId_;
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

    void Receive(Connection& c) {
        char buffer[65536];
        while (true) {
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                if (!c.lingering) {
                    if (c.in.size() == c.parsed) c.requestStart = Clock::now();
                    c.in.append(buffer, static_cast<size_t>(n));
                }
                // Far more than one request may hold: the rest waits in the socket.
                if (c.in.size() - c.parsed > server_.options_.maxBodyBytes + server_.options_.maxHeaderBytes) return;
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
        c.closeAfter = true;
    }

    static std::string ErrorBody(std::string_view message) { return HttpServer::ErrorBody(message); }

    void Process(Connection& c) {
        const ServerOptions& o = server_.options_;
        while (!c.closeAfter && !c.lingering && !c.waiting && !c.takeOver) {
            const std::string_view view = std::string_view(c.in).substr(c.parsed);
            if (view.empty()) break;
            RequestRead read = ReadRequest(view, o);
            if (read.status == RequestRead::Status::Refused) {
                Refuse(c, read.refusal, read.why);
                break;
            }
            if (read.status == RequestRead::Status::Partial) {
                if (read.expectContinue && !c.sentContinue) {
                    c.out += "HTTP/1.1 100 Continue\r\n\r\n";
                    c.sentContinue = true;
                }
                break;
            }
            HttpRequest& request = read.request;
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
            if (answer.later && server_.workers_) {
                c.waiting = true;
                server_.workers_->Post([this, fd = c.fd, id = c.id, job = std::move(answer.later), keepAlive] {
                    HttpAnswer made;
                    try {
                        made = job();
                    } catch (const std::exception& e) {
                        made = {500, ErrorBody(std::string("the server failed: ") + e.what()), 0, {}};
                    }
                    made.later = nullptr;
                    Finish(fd, id, std::move(made), keepAlive);
                });
                break;
            }
            if (answer.takeOver) {
                c.takeOver = std::move(answer.takeOver);
                break;
            }
            Append(c, std::move(answer), keepAlive);
        }
        if (c.parsed == c.in.size()) {
            c.in.clear();
            c.parsed = 0;
        } else if (c.parsed > 65536) {
            c.in.erase(0, c.parsed);
            c.parsed = 0;
        }
    }

    // Makes this pass's writes durable, then sends what may be sent.
    void Settle() {
        if (maxSeq_) {
            const bool kept = server_.sync_(maxSeq_);
            for (Connection* c : touched_) {
                if (!c->waitSeq) continue;
                if (!kept) {
                    // Never acknowledged: the writes' answers become one refusal.
                    c->out.resize(c->heldFrom);
                    AppendAnswer(c->out, 500, ErrorBody("the data could not be stored"), true,
                                 server_.options_.idleSeconds);
                    c->closeAfter = true;
                }
                c->waitSeq = 0;
                c->heldFrom = std::string::npos;
            }
        }
        for (Connection* c : touched_) {
            c->touched = false;
            if (c->takeOver) {
                HandOver(*c);
                continue;
            }
            if (!Flush(*c)) Close(*c);
            else if (c->takeOver) HandOver(*c);
        }
        if (maxSeq_ && server_.afterWrites_) server_.afterWrites_();
    }

    // False when the connection is done with.
    bool Flush(Connection& c) {
        while (c.sent < c.out.size()) {
            const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
            if (n > 0) {
                c.sent += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!c.writing) Watch(c, EPOLLOUT);
                c.writing = true;
                return true;
            }
            return false;
        }
        c.out.clear();
        c.sent = 0;
        if (c.writing) {
            c.writing = false;
            Watch(c, EPOLLIN | EPOLLRDHUP);
            Process(c);  // requests that arrived while the answers were going out
            if (c.takeOver) return true;
            if (!c.out.empty()) return Flush(c);
        }
        if (c.closeAfter && !c.lingering) {
            // Half-closed so that the answer arrives before the connection ends.
            ::shutdown(c.fd, SHUT_WR);
            c.lingering = true;
            c.in.clear();
            c.parsed = 0;
            c.active = Clock::now();
        }
        if (c.eof) return false;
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
        const int fd = c.fd;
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
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        --server_.connections_;
        connections_.erase(fd);
        takeOver(fd, std::move(pending));
    }

    void Sweep(Clock::time_point now) {
        const ServerOptions& o = server_.options_;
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
    std::vector<Connection*> touched_;
    uint64_t maxSeq_ = 0;
};

HttpServer::HttpServer(Handler handler, Sync sync, ServerOptions options)
    : handler_(std::move(handler)), sync_(std::move(sync)), options_(options) {}

HttpServer::~HttpServer() {
    Stop();
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    if (stopFd_ >= 0) ::close(stopFd_);
}

std::string HttpServer::ErrorBody(std::string_view message) {
    std::string body = "{\"error\":\"";
    for (char ch : message) {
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
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
    listenFd_ = fd;
    stopFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (bound.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

void HttpServer::Run() {
    std::vector<std::unique_ptr<Loop>> loops;
    for (int i = 0; i < std::max(1, options_.loops); ++i) loops.push_back(std::make_unique<Loop>(*this));
    auto workers = std::make_unique<Workers>(options_.workers);
    workers_ = workers.get();
    for (size_t i = 1; i < loops.size(); ++i) threads_.emplace_back([&loops, i] { loops[i]->Run(); });
    loops[0]->Run();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    // The loops are done: the jobs still running finish into loops that no longer read.
    workers_ = nullptr;
    workers.reset();
}

void HttpServer::Stop() {
    if (stopFd_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
}

}  // namespace ornamodb
