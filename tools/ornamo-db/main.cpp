// ornamo-db: a local server for the realtime database's REST subset that the
// game uses (GET with queries, PUT of JSON), keeping its data in a snapshot and a journal.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "DbQuery.h"
#include "Server.h"
#include "Store.h"

namespace {

using ornamodb::DbError;
using ornamodb::Json;

constexpr int EXIT_USAGE = 2;
constexpr int DEFAULT_PORT = 9000;

void PrintHelp() {
    std::cout << "ornamo-db - a local realtime database for trying the leaderboard\n"
                 "\n"
                 "usage: ornamo-db [--data FILE] [--rules FILE] [--host ADDRESS] [--port N]\n"
                 "\n"
                 "  --data FILE     the data's snapshot; its journal is FILE.journal, its lock\n"
                 "                  FILE.lock (default ornamo-db.json)\n"
                 "  --rules FILE    database rules listing \".indexOn\" (default: no index)\n"
                 "  --host ADDRESS  the address to listen on (default 127.0.0.1)\n"
                 "  --port N        the port (default 9000; 0 picks a free one)\n"
                 "  --compact-after BYTES  write a new snapshot once the journal is larger than\n"
                 "                  BYTES and than the last snapshot (default 16 MiB)\n"
                 "\n"
                 "Serves GET and PUT of /path.json; GET takes orderBy, limitToFirst, limitToLast,\n"
                 "equalTo, startAt and endAt. Prints \"listening on http://HOST:PORT\" once ready.\n";
}

// The REST subset: one place for reads and one for writes.
ornamodb::HttpAnswer Serve(ornamodb::Store& store, const ornamodb::HttpRequest& request) {
    try {
        if (request.method == "GET") {
            const ornamodb::Path path = ornamodb::ParsePath(request.path);
            const ornamodb::Query query = ornamodb::ParseQuery(request.params);
            return {200, store.Get(path, query), 0};
        }
        if (request.method == "PUT") {
            const ornamodb::Path path = ornamodb::ParsePath(request.path);
            std::string stored;
            const uint64_t seq = store.Put(path, request.body, stored);
            return {200, std::move(stored), seq};
        }
        return {405, ornamodb::HttpServer::ErrorBody("only GET and PUT are served"), 0};
    } catch (const DbError& error) {
        return {error.status, ornamodb::HttpServer::ErrorBody(error.what()), 0};
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string dataFile = "ornamo-db.json", host = "127.0.0.1";
    std::optional<std::string> rulesFile;
    int port = DEFAULT_PORT;
    size_t compactAfter = 16u * 1024u * 1024u;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        std::optional<std::string> v;
        if (a == "--help" || a == "-h") {
            PrintHelp();
            return 0;
        } else if (a == "--data" && (v = next())) {
            dataFile = *v;
        } else if (a == "--rules" && (v = next())) {
            rulesFile = *v;
        } else if (a == "--host" && (v = next())) {
            host = *v;
        } else if (a == "--port" && (v = next())) {
            char* end = nullptr;
            const long n = std::strtol(v->c_str(), &end, 10);
            if (v->empty() || *end != '\0' || n < 0 || n > 65535) {
                std::cerr << "ornamo-db: --port needs a number from 0 to 65535\n";
                return EXIT_USAGE;
            }
            port = static_cast<int>(n);
        } else if (a == "--compact-after" && (v = next())) {
            char* end = nullptr;
            const long long n = std::strtoll(v->c_str(), &end, 10);
            if (v->empty() || *end != '\0' || n < 1) {
                std::cerr << "ornamo-db: --compact-after needs a positive number of bytes\n";
                return EXIT_USAGE;
            }
            compactAfter = static_cast<size_t>(n);
        } else {
            std::cerr << "ornamo-db: unknown or incomplete argument " << a << "\n(try ornamo-db --help)\n";
            return EXIT_USAGE;
        }
    }

    // Large buffers (request bodies, snapshots) go back to the system when freed, instead of
    // raising glibc's threshold and staying in the heap; the loops share two arenas.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_ARENA_MAX, 2);

    ornamodb::Rules rules;
    if (rulesFile) {
        std::ifstream in(*rulesFile);
        const Json document = in ? Json::parse(in, nullptr, false, true) : Json(Json::value_t::discarded);
        try {
            if (document.is_discarded()) throw DbError("not a readable JSON file");
            rules = ornamodb::Rules::Parse(document);
        } catch (const DbError& e) {
            std::cerr << "ornamo-db: the rules " << *rulesFile << " are not usable: " << e.what() << '\n';
            return EXIT_USAGE;
        }
    }

    // Stop signals are taken by one thread of our own, so that one arriving at any moment,
    // even before the server runs, ends it cleanly. Blocked before any thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    ornamodb::Store store(std::move(rules));
    store.SetCompactBytes(compactAfter);
    if (std::string error; !store.Open(dataFile, error)) {
        std::cerr << "ornamo-db: " << error << '\n';
        return 1;
    }
    ornamodb::HttpServer server([&store](const ornamodb::HttpRequest& r) { return Serve(store, r); },
                                [&store](uint64_t seq) { return store.Sync(seq); });
    std::string error;
    const int bound = server.Listen(host, port, error);
    if (bound < 0) {
        std::cerr << "ornamo-db: cannot listen on " << host << ":" << port << ": " << error << '\n';
        return 1;
    }
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.Stop();
    });
    std::cout << "listening on http://" << host << ":" << bound << std::endl;
    server.Run();
    store.Close();
    ::kill(::getpid(), SIGTERM);  // wakes the stopper when the server ended by itself
    stopper.join();
    return 0;
}
