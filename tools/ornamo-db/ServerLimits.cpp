// The memory request bodies hold, in all and per client address.
#include "ServerLimits.h"

#include <cstdio>

namespace ornamodb {

int HttpServer::ChargeBodies(const std::string& peer, size_t bytes, std::string_view& why) {
    if (bytes > options_.maxBodyMemoryPerClient || bytes > options_.maxBodyMemory) {
        why = "the request body is larger than one client may send";
        return 413;
    }
    bool sayFull = false, sayClientFull = false;
    int refusal = 0;
    {
        std::lock_guard lock(bodyMutex_);
        // An address's entry stays while it holds nothing, so that a client's every request
        // does not make and drop one; those of addresses gone are dropped now and then.
        if (bodyBytesByPeer_.size() > 4096) std::erase_if(bodyBytesByPeer_, [](const auto& entry) { return entry.second == 0; });
        size_t& own = bodyBytesByPeer_[peer];
        if (bodyBytes_ + bytes > options_.maxBodyMemory) {
            why = "the server holds as many request bodies as it may; try again later";
            refusal = 503;
            sayFull = !std::exchange(saidFull_, true);
        } else if (own + bytes > options_.maxBodyMemoryPerClient) {
            why = "this address's requests hold as much memory as one client may; try again later";
            refusal = 503;
            sayClientFull = !std::exchange(saidClientFull_, true);
        } else {
            own += bytes;
            bodyBytes_ += bytes;
        }
    }
    // Said once in the server's life, never for every refusal a flood brings.
    if (sayFull)
        std::fprintf(stderr, "ornamo-db: request bodies hold %zu bytes, all that they may (--max-body-memory); "
                             "requests with more are refused with 503 until some are done\n", options_.maxBodyMemory);
    if (sayClientFull)
        std::fprintf(stderr, "ornamo-db: the requests of one client address hold %zu bytes of bodies, all that one "
                             "may (--max-body-memory-per-client); its requests with more are refused with 503\n",
                     options_.maxBodyMemoryPerClient);
    return refusal;
}

void HttpServer::ReleaseBodies(const std::string& peer, size_t bytes) {
    std::lock_guard lock(bodyMutex_);
    bodyBytes_ -= std::min(bodyBytes_, bytes);
    auto it = bodyBytesByPeer_.find(peer);
    if (it != bodyBytesByPeer_.end()) it->second -= std::min(it->second, bytes);
}

}  // namespace ornamodb
