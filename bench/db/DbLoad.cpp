// dbload: the load client of scripts/bench-db. Closed-loop clients, one keep-alive
// connection each, on loopback; prints one line of figures per run.
//
//   dbload data FILE N              a leaderboard of N records as one JSON file
//   dbload fsync DIR SECONDS [append]  the folder's own rate of journal-sized writes into
//                                   zeros written ahead, each fdatasync'd (or appended, each
//                                   fsync'd)
//   dbload rtt SECONDS [poll]       the loopback round trip alone: one client sends a
//                                   PUT-sized request, a server thread answers it at once
//                                   (sleeping between requests, or with "poll" looking for
//                                   the next one as ornamo-db's loops do)
//   dbload beside PORT DIR SECONDS N  one client's PUTs (as run ... put 1), the disk probe
//                                   of DIR, small appends with fsync in DIR, and the synced round trip (a loopback server thread
//                                   that writes and syncs a journal-sized record before each
//                                   answer, and does nothing else) in turns, 0.2 s at a time,
//                                   SECONDS of each
//   dbload readers PORT READERS SECONDS N LIMIT  one client's PUTs beside READERS clients that
//                                   loop on the leaderboard ordered by Score, LIMIT records
//                                   (limitToFirst; 0: all of them, startAt=0, as a hostile
//                                   client asks); prints the PUTs' figures with their worst,
//                                   then the reads' and the status they got
//   dbload run PORT KIND CLIENTS SECONDS N
//       KIND: get (one record), put (one record), top (orderBy Score, limitToLast 50),
//             mix (80 % get, 20 % put); N: the records the tree holds
// A run prints "ops_per_s=... p50_us=... p99_us=... errors=...".
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string Record(uint64_t i, uint64_t score) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer,
                  R"({"CountryCode":"DE","FbId":"f%llu","Score":%llu,"UserName":"Player %llu"})",
                  static_cast<unsigned long long>(i), static_cast<unsigned long long>(score),
                  static_cast<unsigned long long>(i));
    return buffer;
}

std::string Key(uint64_t i) {
    std::string key = "p";
    key += std::to_string(i);
    return key;
}

// Writes records as ornamo-db's journal does: into zeros written ahead, the whole 4 KiB block
// each record ends in rewritten past the page cache (O_DIRECT, where the file system has it),
// then fdatasync.
class JournalLikeFile {
public:
    JournalLikeFile(const std::string& path, size_t ahead) : path_(path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) return;
        const std::string zeros(1u << 20, '\0');
        for (size_t at = 0; at < ahead; at += zeros.size())
            if (::pwrite(fd_, zeros.data(), zeros.size(), static_cast<off_t>(at)) != static_cast<ssize_t>(zeros.size())) return;
        if (::fsync(fd_) != 0) return;
        direct_ = ::open(path.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
        block_ = static_cast<char*>(std::aligned_alloc(BLOCK, 2 * BLOCK));
        if (block_) std::memset(block_, 'r', 2 * BLOCK);
        ok_ = block_ != nullptr;
    }
    ~JournalLikeFile() {
        if (direct_ >= 0) ::close(direct_);
        if (fd_ >= 0) ::close(fd_);
        std::free(block_);
        ::unlink(path_.c_str());
    }
    JournalLikeFile(const JournalLikeFile&) = delete;
    JournalLikeFile& operator=(const JournalLikeFile&) = delete;
    [[nodiscard]] bool Ok() const { return ok_; }
    // One record of `size` bytes at `at`, made durable.
    bool Write(size_t at, size_t size) {
        const size_t start = at / BLOCK * BLOCK, length = (at + size + BLOCK - 1) / BLOCK * BLOCK - start;
        const bool written = direct_ >= 0 ? ::pwrite(direct_, block_, length, static_cast<off_t>(start)) == static_cast<ssize_t>(length)
                                          : ::pwrite(fd_, block_, size, static_cast<off_t>(at)) == static_cast<ssize_t>(size);
        return written && ::fdatasync(fd_) == 0;
    }

private:
    static constexpr size_t BLOCK = 4096;
    std::string path_;
    int fd_ = -1, direct_ = -1;
    char* block_ = nullptr;
    bool ok_ = false;
};

int MakeData(const char* file, uint64_t n) {
    FILE* out = std::fopen(file, "w");
    if (!out) return 1;
    std::mt19937_64 random(7);
    std::fputs("{\"Leaderboard\":{", out);
    for (uint64_t i = 0; i < n; ++i) {
        std::fprintf(out, "%s\"%s\":%s", i ? "," : "", Key(i).c_str(), Record(i, random() % 1000000).c_str());
    }
    std::fputs("}}", out);
    return std::fclose(out) == 0 ? 0 : 1;
}

void Report(std::vector<double>& micros, double seconds, long errors) {
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) { return micros.empty() ? 0.0 : micros[std::min(micros.size() - 1, static_cast<size_t>(q * micros.size()))]; };
    std::printf("ops_per_s=%.0f p50_us=%.0f p99_us=%.0f errors=%ld\n", micros.size() / seconds, at(0.5), at(0.99), errors);
}

// The size of what the journal keeps for a one-record PUT: 16 bytes of framing, the path, the record.
size_t JournalRecordBytes() {
    const uint64_t i = 123456;
    return 16 + ("/Leaderboard/" + Key(i) + "\n").size() + Record(i, 654321).size();
}

// Small appends with fsync, the plain way to make a write durable: each grows the file, so
// each sync also records the new size.
bool AppendSynced(int fd, size_t size) {
    static const std::string bytes(4096, 'r');
    return ::write(fd, bytes.data(), size) == static_cast<ssize_t>(size) && ::fsync(fd) == 0;
}

// The disk's own limit for what the journal does per write (see JournalLikeFile), one record
// at a time; "append" instead makes small appends with fsync.
int Fsync(const char* dir, double seconds, bool grow) {
    const std::string file = std::string(dir) + "/dbload-fsync-probe";
    const size_t size = JournalRecordBytes();
    constexpr size_t AHEAD = 16u * 1024u * 1024u;
    std::vector<double> micros;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    const auto start = Clock::now();
    if (grow) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) return 1;
        while (Clock::now() < end) {
            const auto t = Clock::now();
            if (!AppendSynced(fd, size)) return 1;
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
        }
        ::close(fd);
        ::unlink(file.c_str());
    } else {
        JournalLikeFile journal(file, AHEAD);
        if (!journal.Ok()) return 1;
        for (size_t at = 0; Clock::now() < end && at + size <= AHEAD; at += size) {
            const auto t = Clock::now();
            if (!journal.Write(at, size)) return 1;
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
        }
    }
    Report(micros, std::chrono::duration<double>(Clock::now() - start).count(), 0);
    return 0;
}

// A one-record PUT's request and ornamo-db's answer to it, as the round-trip probes send them.
std::string ProbeRequest() {
    const uint64_t i = 123456;
    const std::string body = Record(i, 654321);
    return "PUT /Leaderboard/" + Key(i) + ".json HTTP/1.1\r\nHost: b\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string ProbeAnswer() {
    const std::string body = Record(123456, 654321);
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) +
           "\r\nAccess-Control-Allow-Origin: *\r\nAccess-Control-Allow-Methods: GET, PUT, POST, OPTIONS"
           "\r\nAccess-Control-Allow-Headers: Content-Type\r\nAccess-Control-Max-Age: 600"
           "\r\nKeep-Alive: timeout=5\r\n\r\n" + body;
}

// A listening loopback socket on a free port; -1 when none can be had.
int LoopbackListener(sockaddr_in& address) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (listener >= 0) ::close(listener);
        return -1;
    }
    return listener;
}

// The round trip of a request of one PUT's size and an answer of its size over a loopback
// TCP connection (TCP_NODELAY both ways), with nothing done in between: what one client's
// every request costs on top of the server's own work.
int RoundTrip(double seconds, bool poll) {
    sockaddr_in address;
    const int listener = LoopbackListener(address);
    if (listener < 0) return 1;
    const std::string request = ProbeRequest();
    // As ornamo-db answers a PUT.
    const std::string answer = ProbeAnswer();
    std::atomic<bool> done{false};
    std::thread server([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) return;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::string in;
        char chunk[4096];
        while (true) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, poll ? MSG_DONTWAIT : 0);
            if (n < 0 && poll && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (done) break;
                continue;
            }
            if (n <= 0) break;
            in.append(chunk, static_cast<size_t>(n));
            while (in.size() >= request.size()) {
                in.erase(0, request.size());
                if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer.size())) break;
            }
        }
        ::close(fd);
    });
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
    std::vector<double> micros;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    char chunk[4096];
    while (Clock::now() < end) {
        const auto t = Clock::now();
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return 1;
        for (size_t got = 0; got < answer.size();) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return 1;
            got += static_cast<size_t>(n);
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    done = true;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    server.join();
    ::close(listener);
    Report(micros, elapsed, 0);
    return 0;
}

// One keep-alive connection that sends a request and reads one whole answer.
class Client {
public:
    explicit Client(int port) : port_(port) {}
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The status, or -1 on a broken connection (which is reopened next time).
    int Exchange(const std::string& request) {
        if (fd_ < 0 && !Connect()) return -1;
        if (!SendAll(request)) return Broken();
        buffer_.clear();
        size_t headEnd;
        while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos)
            if (!ReadMore()) return Broken();
        const int status = std::atoi(buffer_.c_str() + 9);
        std::string head = buffer_.substr(0, headEnd);
        for (char& c : head) c = static_cast<char>(std::tolower(c));
        size_t at = headEnd + 4;
        if (head.find("transfer-encoding: chunked") != std::string::npos) {
            while (true) {
                size_t lineEnd;
                while ((lineEnd = buffer_.find("\r\n", at)) == std::string::npos)
                    if (!ReadMore()) return Broken();
                const size_t size = std::strtoul(buffer_.c_str() + at, nullptr, 16);
                while (buffer_.size() < lineEnd + 2 + size + 2)
                    if (!ReadMore()) return Broken();
                at = lineEnd + 2 + size + 2;
                if (size == 0) break;
            }
        } else {
            const size_t cl = head.find("content-length:");
            const size_t length = cl == std::string::npos ? 0 : std::strtoul(head.c_str() + cl + 15, nullptr, 10);
            while (buffer_.size() < at + length)
                if (!ReadMore()) return Broken();
        }
        if (head.find("connection: close") != std::string::npos) Broken();
        return status;
    }

private:
    bool Connect() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        timeval timeout{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            Broken();
            return false;
        }
        return true;
    }
    int Broken() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return -1;
    }
    bool SendAll(const std::string& data) {
        size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    bool ReadMore() {
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<size_t>(n));
        return true;
    }
    int port_;
    int fd_ = -1;
    std::string buffer_;
};

// One client's PUTs, the disk probe (zeros written ahead) and small appends with fsync taken in
// turns, SECONDS of each in slices of 0.2 s, so that all see the same disk: a shared disk's rate
// changes from one second to the next. Prints the PUTs' figures, then the disk's as
// disk_ops_per_s=... append_ops_per_s=...
int Beside(int port, const char* dir, double seconds, uint64_t n) {
    const size_t size = JournalRecordBytes();
    constexpr size_t AHEAD = 64u * 1024u * 1024u;
    JournalLikeFile journal(std::string(dir) + "/dbload-fsync-probe", AHEAD);
    if (!journal.Ok()) return 1;
    const std::string appendFile = std::string(dir) + "/dbload-append-probe";
    const int appendFd = ::open(appendFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (appendFd < 0) return 1;
    Client client(port);
    std::mt19937_64 random(1);
    std::vector<double> puts, syncs, appends, bounds;
    double putSeconds = 0, syncSeconds = 0, appendSeconds = 0, boundSeconds = 0;
    long errors = 0;
    size_t at = 0;

    // The synced round trip: a server thread that takes a PUT-sized request, writes and syncs a
    // journal-sized record as the disk probe does, then answers; one client waits for each
    // answer, as a closed-loop client of ornamo-db does. Nothing a server could leave out.
    sockaddr_in address;
    const int listener = LoopbackListener(address);
    if (listener < 0) return 1;
    const std::string probeRequest = ProbeRequest();
    const std::string probeAnswer = ProbeAnswer();
    std::atomic<size_t> boundAt{AHEAD / 2};
    std::thread answerer([&] {
        const int peer = ::accept(listener, nullptr, nullptr);
        if (peer < 0) return;
        const int one = 1;
        ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::string in;
        char chunk[4096];
        bool open = true;
        while (open) {
            const ssize_t n = ::recv(peer, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            in.append(chunk, static_cast<size_t>(n));
            while (open && in.size() >= probeRequest.size()) {
                in.erase(0, probeRequest.size());
                const size_t where = boundAt.fetch_add(size);
                open = where + size <= AHEAD && journal.Write(where, size) &&
                       ::send(peer, probeAnswer.data(), probeAnswer.size(), MSG_NOSIGNAL) ==
                           static_cast<ssize_t>(probeAnswer.size());
            }
        }
        ::close(peer);
    });
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    {
        const int one = 1;
        ::setsockopt(probe, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    if (::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(probe);
        ::shutdown(listener, SHUT_RDWR);
        answerer.join();
        ::close(listener);
        return 1;
    }
    bool probeBroken = false, diskFailed = false;
    constexpr double SLICE = 0.2;
    for (double done = 0; !diskFailed && done < seconds; done += SLICE) {
        const double slice = std::min(SLICE, seconds - done);
        const auto length = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(slice));
        auto start = Clock::now(), end = start + length;
        while (Clock::now() < end && at + size <= AHEAD / 2) {
            const auto t = Clock::now();
            if (!journal.Write(at, size)) {
                diskFailed = true;
                break;
            }
            at += size;
            syncs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
        }
        syncSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        end = start + length;
        while (Clock::now() < end) {
            const auto t = Clock::now();
            if (!AppendSynced(appendFd, size)) {
                diskFailed = true;
                break;
            }
            appends.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
        }
        appendSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        end = start + length;
        while (!probeBroken && Clock::now() < end) {
            const auto t = Clock::now();
            char chunk[4096];
            if (::send(probe, probeRequest.data(), probeRequest.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(probeRequest.size()))
                probeBroken = true;
            for (size_t got = 0; !probeBroken && got < probeAnswer.size();) {
                const ssize_t n = ::recv(probe, chunk, sizeof chunk, 0);
                if (n <= 0) probeBroken = true;
                else got += static_cast<size_t>(n);
            }
            if (!probeBroken) bounds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
        }
        boundSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        end = start + length;
        while (Clock::now() < end) {
            const uint64_t i = random() % n;
            const std::string body = Record(i, random() % 1000000);
            const std::string request = "PUT /Leaderboard/" + Key(i) + ".json HTTP/1.1\r\nHost: b\r\nContent-Type: application/json\r\nContent-Length: " +
                                        std::to_string(body.size()) + "\r\n\r\n" + body;
            const auto t = Clock::now();
            if (client.Exchange(request) != 200) {
                ++errors;
                continue;
            }
            puts.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
        }
        putSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    ::shutdown(probe, SHUT_RDWR);
    ::close(probe);
    answerer.join();
    ::close(listener);
    ::close(appendFd);
    ::unlink(appendFile.c_str());
    if (probeBroken || diskFailed) return 1;
    std::sort(syncs.begin(), syncs.end());
    std::sort(bounds.begin(), bounds.end());
    const double syncP50 = syncs.empty() ? 0.0 : syncs[syncs.size() / 2];
    const double boundP50 = bounds.empty() ? 0.0 : bounds[bounds.size() / 2];
    const size_t syncCount = syncs.size();
    Report(puts, putSeconds, errors);
    std::sort(appends.begin(), appends.end());
    const double appendP50 = appends.empty() ? 0.0 : appends[appends.size() / 2];
    std::printf("disk_ops_per_s=%.0f disk_p50_us=%.0f append_ops_per_s=%.0f append_p50_us=%.0f bound_ops_per_s=%.0f bound_p50_us=%.0f\n",
                syncCount / syncSeconds, syncP50, static_cast<double>(appends.size()) / appendSeconds, appendP50,
                static_cast<double>(bounds.size()) / boundSeconds, boundP50);
    return 0;
}

// A write's latency while readers ask for large ordered answers: what the store's lock lets
// a write wait behind the reads running when it comes.
int Readers(int port, int readers, double seconds, uint64_t n, uint64_t limit) {
    std::atomic<bool> done{false};
    std::atomic<long> reads{0}, readErrors{0};
    std::atomic<int> readStatus{0};
    std::vector<std::vector<double>> readMicros(static_cast<size_t>(readers));
    const std::string query = limit == 0 ? "GET /Leaderboard.json?orderBy=%22Score%22&startAt=0 HTTP/1.1\r\nHost: b\r\n\r\n"
                                         : "GET /Leaderboard.json?orderBy=%22Score%22&limitToFirst=" + std::to_string(limit) +
                                               " HTTP/1.1\r\nHost: b\r\n\r\n";
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&, r] {
            Client client(port);
            auto& mine = readMicros[static_cast<size_t>(r)];
            while (!done) {
                const auto t = Clock::now();
                const int status = client.Exchange(query);
                if (status < 0) {
                    ++readErrors;
                    continue;
                }
                readStatus = status;
                ++reads;
                mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
            }
        });
    }
    // The readers are under way before the first write.
    while (reads.load() < readers && readErrors.load() < 100) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Client writer(port);
    std::mt19937_64 random(3);
    std::vector<double> puts;
    long errors = 0;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        const uint64_t i = random() % n;
        const std::string body = Record(i, random() % 1000000);
        const std::string request = "PUT /Leaderboard/" + Key(i) + ".json HTTP/1.1\r\nHost: b\r\nContent-Type: application/json\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body;
        const auto t = Clock::now();
        if (writer.Exchange(request) != 200) {
            ++errors;
            continue;
        }
        puts.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    done = true;
    for (auto& t : threads) t.join();
    const double worst = puts.empty() ? 0.0 : *std::max_element(puts.begin(), puts.end());
    Report(puts, elapsed, errors);
    std::vector<double> all;
    for (auto& m : readMicros) all.insert(all.end(), m.begin(), m.end());
    std::sort(all.begin(), all.end());
    std::printf("put_max_us=%.0f reads_per_s=%.0f read_median_us=%.0f read_status=%d read_failures=%ld\n", worst,
                static_cast<double>(all.size()) / elapsed, all.empty() ? 0.0 : all[all.size() / 2], readStatus.load(),
                readErrors.load());
    return 0;
}

int Run(int port, const std::string& kind, int clients, double seconds, uint64_t n) {
    std::vector<std::vector<double>> micros(static_cast<size_t>(clients));
    std::atomic<long> errors{0};
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            Client client(port);
            std::mt19937_64 random(static_cast<uint64_t>(c) * 7919 + 1);
            auto& mine = micros[static_cast<size_t>(c)];
            mine.reserve(1 << 16);
            while (Clock::now() < end) {
                const uint64_t i = random() % n;
                const bool put = kind == "put" || (kind == "mix" && random() % 5 == 0);
                std::string request;
                if (kind == "top") {
                    request = "GET /Leaderboard.json?orderBy=%22Score%22&limitToLast=50 HTTP/1.1\r\nHost: b\r\n\r\n";
                } else if (put) {
                    const std::string body = Record(i, random() % 1000000);
                    request = "PUT /Leaderboard/" + Key(i) + ".json HTTP/1.1\r\nHost: b\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
                } else {
                    request = "GET /Leaderboard/" + Key(i) + ".json HTTP/1.1\r\nHost: b\r\n\r\n";
                }
                const auto t = Clock::now();
                const int status = client.Exchange(request);
                if (status != 200) {
                    ++errors;
                    continue;
                }
                mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
            }
        });
    }
    for (auto& t : threads) t.join();
    std::vector<double> all;
    for (auto& m : micros) all.insert(all.end(), m.begin(), m.end());
    Report(all, std::chrono::duration<double>(Clock::now() - start).count(), errors.load());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "data" && argc == 4) return MakeData(argv[2], std::strtoull(argv[3], nullptr, 10));
    if (mode == "fsync" && (argc == 4 || (argc == 5 && std::string(argv[4]) == "append")))
        return Fsync(argv[2], std::atof(argv[3]), argc == 5);
    if (mode == "rtt" && (argc == 3 || (argc == 4 && std::string(argv[3]) == "poll")))
        return RoundTrip(std::atof(argv[2]), argc == 4);
    if (mode == "beside" && argc == 6)
        return Beside(std::atoi(argv[2]), argv[3], std::atof(argv[4]), std::strtoull(argv[5], nullptr, 10));
    if (mode == "readers" && argc == 7)
        return Readers(std::atoi(argv[2]), std::atoi(argv[3]), std::atof(argv[4]), std::strtoull(argv[5], nullptr, 10),
                       std::strtoull(argv[6], nullptr, 10));
    if (mode == "run" && argc == 7)
        return Run(std::atoi(argv[2]), argv[3], std::atoi(argv[4]), std::atof(argv[5]), std::strtoull(argv[6], nullptr, 10));
    std::fprintf(stderr, "usage: dbload data FILE N | fsync DIR SECONDS [append] | rtt SECONDS [poll] | beside PORT DIR SECONDS N | readers PORT READERS SECONDS N LIMIT | run PORT KIND CLIENTS SECONDS N\n");
    return 2;
}
