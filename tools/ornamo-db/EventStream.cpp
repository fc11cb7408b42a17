/*
 * Sends server-sent events about changes in the tree to many open connections from one background
 * thread. Adopt and Written only queue work under mutex_ and wake that thread through an eventfd.
 * Run takes the queues, has the writes synced, and lets Serve append events to each stream's
 * buffer, which Flush sends without blocking. The streams belong to Run's thread alone and need no
 * lock. A failing stream is only marked dead; Run closes and erases it at one place in its loop.
 */
#include "EventStream.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace ornamodb {
namespace {

using Clock = std::chrono::steady_clock;

// Whether one path is at or under the other.
bool Related(const Path& a, const Path& b) {
    // An empty path is the root and so is related to every path.
    const size_t n = std::min(a.size(), b.size());
    return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin());
}

}  // namespace

// One open connection, used only on the hub's thread.
struct EventHub::Stream {
    int fd = -1;
    Path path;
    std::string token;  // empty: no one
    std::string out;
    // Bytes of out already sent. The unsent rest starts here, so a partial send need not shift the
    // buffer.
    size_t sent = 0;
    bool started = false;  // the first `put` is out
    // Set instead of erasing at once, because streams are marked while streams_ is being walked.
    bool dead = false;
    Clock::time_point lastEvent = Clock::now();
};

// The eventfd must exist before the thread starts, since Run polls it.
EventHub::EventHub(Reader reader, Authenticate authenticate, Sync sync, Options options)
    : reader_(std::move(reader)), authenticate_(std::move(authenticate)), sync_(std::move(sync)), options_(options) {
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    thread_ = std::thread([this] { Run(); });
}

// The thread is joined before the descriptor is closed, as Run may still be polling it.
EventHub::~EventHub() {
    Stop();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

// There is no Content-Length: the body lasts until the connection closes.
std::string EventHub::Head() {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
           "Access-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n";
}

std::string EventHub::Event(std::string_view type, std::string_view data) {
    std::string e;
    // 16 is the fixed text: 7 for "event: ", 7 for the line break and "data: ", 2 for the blank
    // line that ends an event.
    e.reserve(type.size() + data.size() + 16);
    e += "event: ";
    e += type;
    e += "\ndata: ";
    e += data;  // compact JSON: never a line break
    e += "\n\n";
    return e;
}

// Takes over fd in every case: it is queued for Run, or closed here once the hub is stopping.
// pending goes out ahead of the response head.
void EventHub::Adopt(int fd, Path path, std::string token, std::string pending) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            adoptions_.push_back({fd, std::move(path), std::move(token), std::move(pending)});
            fd = -1;
        }
    }
    if (fd >= 0) ::close(fd);
    Wake();
}

void EventHub::Written(const Path& path, uint64_t seq) {
    {
        std::lock_guard lock(mutex_);
        // Streams still waiting for adoption count as listeners too, since count_ rises only once
        // Run has taken them.
        if (stopping_ || (adoptions_.empty() && count_.load() == 0)) return;  // no one listens
        writes_.emplace_back(path, seq);
    }
    Wake();
}

// May be called again: after the join there is nothing left to do. The lock is released before
// joining, because Run needs mutex_ to see stopping_ and to clean up.
void EventHub::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && !thread_.joinable()) return;
        stopping_ = true;
    }
    Wake();
    if (thread_.joinable()) thread_.join();
}

// Adds one to the eventfd's counter. Several wakes before a read merge into one, which is enough
// because Run takes the whole queues.
void EventHub::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

// Appends one put for a stream. written must be related to the stream's path, or null for the
// first event. The token and the right to read are checked anew for each event, so a stream ends
// when either is lost.
void EventHub::Serve(Stream& s, const Path* written) {
    if (s.dead) return;
    std::optional<Json> auth;
    if (!s.token.empty()) {
        auth = authenticate_(s.token);
        if (!auth) return Close(s, "auth_revoked", "\"credential is no longer valid\"");
    }
    // Written above the node (or no write: the first event): the node as a whole.
    const bool whole = !written || written->size() <= s.path.size();
    const Path& at = whole ? s.path : *written;
    std::string data;
    try {
        data = reader_(at, auth ? &*auth : nullptr, false);
    } catch (const std::exception&) {
        // A read that throws, for whatever reason, ends the stream with a cancel event.
        return Close(s, "cancel", "null");
    }
    // The offset is valid because at is either the stream's own path or a longer one that starts
    // with it.
    const Path relative(at.begin() + static_cast<std::ptrdiff_t>(s.path.size()), at.end());
    if (s.out.size() - s.sent > options_.maxBufferedBytes) {
        // Too far behind: closed rather than buffered without bound.
        s.dead = true;
        return;
    }
    s.out += Event("put", "{\"path\":" + Json(PathText(relative)).dump() + ",\"data\":" + data + "}");
    s.started = true;
    s.lastEvent = Clock::now();
}

// Returns false only when the connection has failed; true may still leave bytes unsent.
// MSG_DONTWAIT keeps one slow reader from holding up all streams, and MSG_NOSIGNAL keeps a closed
// connection from raising SIGPIPE.
bool EventHub::Flush(Stream& s) {
    while (s.sent < s.out.size()) {
        const ssize_t n = ::send(s.fd, s.out.data() + s.sent, s.out.size() - s.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            s.sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The socket's buffer is full; the rest waits until poll reports room.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return false;
    }
    if (s.sent == s.out.size()) {
        s.out.clear();
        s.sent = 0;
    } else if (s.sent > (1u << 20)) {
        // Cut only after more than 1 MiB was sent, so the remaining bytes are not moved after
        // every partial send.
        s.out.erase(0, s.sent);
        s.sent = 0;
    }
    return true;
}

// Gets one attempt at sending the final event, as later rounds skip dead streams.
void EventHub::Close(Stream& s, std::string_view event, std::string_view data) {
    if (s.dead) return;
    s.out += Event(event, data);
    Flush(s);
    s.dead = true;
}

// Each round adopts, syncs, queues events, checks tokens, flushes, removes dead streams and then
// sleeps in poll.
void EventHub::Run() {
    std::vector<pollfd> polls;
    std::vector<Stream*> polled;
    char scratch[4096];
    while (true) {
        std::vector<Adoption> adoptions;
        std::vector<std::pair<Path, uint64_t>> writes;
        {
            // Swapping keeps the lock short; the callbacks and sends below run without it, so
            // Adopt and Written do not wait for them.
            std::lock_guard lock(mutex_);
            if (stopping_) break;
            adoptions.swap(adoptions_);
            writes.swap(writes_);
        }
        for (Adoption& a : adoptions) {
            if (streams_.size() >= options_.maxStreams) {
                // Content-Length is the exact size of the JSON body, 33 bytes, and must change
                // with the text.
                std::string refusal =
                    a.pending + "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
                                "Content-Length: 33\r\nConnection: close\r\n\r\n{\"error\":\"too many open streams\"}";
                [[maybe_unused]] const ssize_t n = ::send(a.fd, refusal.data(), refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                ::close(a.fd);
                continue;
            }
            Stream& s = streams_.emplace_back();
            s.fd = a.fd;
            s.path = std::move(a.path);
            s.token = std::move(a.token);
            s.out = std::move(a.pending) + Head();
            ++count_;
        }
        // Events tell of writes that are on disk: writes that could not be kept (never
        // acknowledged) are told of by none.
        uint64_t last = 0;
        // One sync up to the highest number serves the whole batch.
        for (const auto& w : writes) last = std::max(last, w.second);
        if (last && !sync_(last)) writes.clear();
        // New streams get the whole node before any write is told, because later puts describe
        // changes relative to it.
        for (Stream& s : streams_)
            if (!s.started) Serve(s, nullptr);
        for (const auto& w : writes)
            for (Stream& s : streams_)
                if (Related(w.first, s.path)) Serve(s, &w.first);
        const auto now = Clock::now();
        for (Stream& s : streams_) {
            if (s.dead) continue;
            // Checked every round, so an expired token ends a stream even when nothing is written.
            if (!s.token.empty() && !authenticate_(s.token)) {
                Close(s, "auth_revoked", "\"credential is no longer valid\"");
                continue;
            }
            // Any put resets lastEvent, so keep-alives go out only after a quiet spell. The read's
            // result is dropped; it matters only whether it throws.
            if (now - s.lastEvent >= std::chrono::seconds(options_.keepAliveSeconds)) {
                try {
                    const std::optional<Json> auth = s.token.empty() ? std::nullopt : authenticate_(s.token);
                    (void)reader_(s.path, auth ? &*auth : nullptr, true);
                } catch (const std::exception&) {
                    Close(s, "cancel", "null");
                    continue;
                }
                s.out += Event("keep-alive", "null");
                s.lastEvent = now;
            }
        }
        for (Stream& s : streams_)
            if (!s.dead && !Flush(s)) s.dead = true;
        // Done before the poll list is built, so the pointers in polled stay valid until the round
        // ends.
        for (auto it = streams_.begin(); it != streams_.end();) {
            if (it->dead) {
                ::shutdown(it->fd, SHUT_RDWR);
                ::close(it->fd);
                --count_;
                it = streams_.erase(it);
            } else {
                ++it;
            }
        }

        polls.clear();
        polled.clear();
        polls.push_back({wakeFd_, POLLIN, 0});
        for (Stream& s : streams_) {
            // POLLOUT is asked for only with bytes waiting; an idle socket is nearly always
            // writable and would make poll return at once.
            polls.push_back({s.fd, static_cast<short>(POLLIN | (s.out.empty() ? 0 : POLLOUT)), 0});
            polled.push_back(&s);
        }
        // Often enough for keep-alives and a token's end to go out on time.
        const int ready = ::poll(polls.data(), polls.size(), 1000);
        if (ready <= 0) continue;
        if (polls[0].revents & POLLIN) {
            uint64_t count = 0;
            // Reading resets the counter; otherwise poll would keep reporting it ready.
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
        }
        for (size_t i = 1; i < polls.size(); ++i) {
            // polls[0] is the eventfd, so stream i - 1 sits at index i.
            Stream& s = *polled[i - 1];
            if (polls[i].revents & (POLLERR | POLLNVAL)) {
                s.dead = true;
                continue;
            }
            if (polls[i].revents & (POLLIN | POLLHUP)) {
                // Whatever the reader sends is dropped; its end ends the stream.
                const ssize_t n = ::recv(s.fd, scratch, sizeof scratch, MSG_DONTWAIT);
                // Zero means the reader has closed its side. The descriptor is closed in the next
                // round.
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) s.dead = true;
            }
        }
    }
    for (Stream& s : streams_) {
        ::shutdown(s.fd, SHUT_RDWR);
        ::close(s.fd);
    }
    streams_.clear();
    count_ = 0;
    std::lock_guard lock(mutex_);
    // Connections queued after the last swap were never adopted and are closed here. None can
    // follow, since Adopt sees stopping_.
    for (Adoption& a : adoptions_) ::close(a.fd);
    adoptions_.clear();
}

}  // namespace ornamodb
