// Feeds arbitrary bytes to the local database server's reader of HTTP requests, as they
// arrive on a connection: every request it finds whole, one after another, until it
// waits for more or refuses. Small limits so that the refusals are reached too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ornamodb::ServerOptions options;
    options.maxLineBytes = 256;
    options.maxHeaderBytes = 1024;
    options.maxBodyBytes = 2048;
    while (!bytes.empty()) {
        const ornamodb::RequestRead read = ornamodb::ReadRequest(bytes, options);
        if (read.status == ornamodb::RequestRead::Status::Refused) {
            if (read.refusal < 400 || read.refusal > 499 || read.why.empty()) __builtin_trap();
            break;
        }
        if (read.status == ornamodb::RequestRead::Status::Partial) break;
        // A whole request takes at least its head, never more than there is, and its body
        // keeps within the limit.
        if (read.bytes < 4 || read.bytes > bytes.size()) __builtin_trap();
        if (read.request.body.size() > options.maxBodyBytes) __builtin_trap();
        bytes.remove_prefix(read.bytes);
    }
    return 0;
}
