#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DbQuery.h"

// The database's REST event stream: a GET asking for `text/event-stream` is answered with
// a `put` of the whole node, then a `put` for every write at or under it (or above it,
// with the node's new value), `keep-alive` every so often, `cancel` once the rules stop
// allowing the read and `auth_revoked` once the token it was opened with runs out.
// The streams are served by one thread of their own, apart from the event loops.
namespace ornamodb {

class EventHub {
public:
    struct Options {
        int keepAliveSeconds = 30;
        // Output a stream may hold beyond the event being sent; a reader that falls
        // further behind is closed (it reconnects and starts again with a whole `put`).
        size_t maxBufferedBytes = 8u << 20;
        size_t maxStreams = 1024;
    };
    // The JSON text at `path` as `auth` may read it; throws DbError when refused. With
    // `checkOnly` only whether it may still be read matters (the text may be anything).
    using Reader = std::function<std::string(const Path& path, const Json* auth, bool checkOnly)>;
    // The `auth` of a token; nullopt when it is not (or no longer) valid.
    using Authenticate = std::function<std::optional<Json>(const std::string& token)>;
    // Waits until the journal record `seq` is durable.
    using Sync = std::function<bool(uint64_t seq)>;

    EventHub(Reader reader, Authenticate authenticate, Sync sync, Options options);
    ~EventHub();
    EventHub(const EventHub&) = delete;
    EventHub& operator=(const EventHub&) = delete;

    // Takes a connected socket whose GET asked for the stream of `path`, signed with
    // `token` (empty: no one); `pending` is output the connection still owed before it.
    void Adopt(int fd, Path path, std::string token, std::string pending);
    // A write at `path` was journaled as `seq`.
    void Written(const Path& path, uint64_t seq);
    // Closes every stream and ends the thread.
    void Stop();
    [[nodiscard]] size_t Streams() const { return count_.load(); }

    // The head of a stream's answer and one event as sent.
    static std::string Head();
    static std::string Event(std::string_view type, std::string_view data);

private:
    struct Stream;
    void Run();
    void Wake();
    void Serve(Stream& s, const Path* written);  // sends the node's new value, or cancels
    bool Flush(Stream& s);                      // false when the stream is done with
    void Close(Stream& s, std::string_view event, std::string_view data);

    Reader reader_;
    Authenticate authenticate_;
    Sync sync_;
    Options options_;
    int wakeFd_ = -1;
    std::mutex mutex_;
    struct Adoption {
        int fd;
        Path path;
        std::string token;
        std::string pending;
    };
    std::vector<Adoption> adoptions_;
    std::vector<std::pair<Path, uint64_t>> writes_;
    bool stopping_ = false;
    std::list<Stream> streams_;  // the thread's own
    std::atomic<size_t> count_{0};
    std::thread thread_;
};

}  // namespace ornamodb
