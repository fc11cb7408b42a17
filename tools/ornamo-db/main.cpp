// ornamo-db: a local server for the realtime database's REST subset that the
// game uses (GET with queries, PUT of JSON), keeping its data in a snapshot and a journal,
// checking who may read and write by the database's rules, and signing players in.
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

#include "AccessRules.h"
#include "DbQuery.h"
#include "Identity.h"
#include "Server.h"
#include "Store.h"

namespace {

using ornamodb::DbError;
using ornamodb::Json;

constexpr int EXIT_USAGE = 2;
constexpr int DEFAULT_PORT = 9000;
// The stored values one read may answer with: twenty times the game's largest answer (its
// top 50), and few enough that the reads running when a write comes hold it back by about
// a millisecond each (see scripts/bench-db).
constexpr size_t DEFAULT_MAX_ANSWER_RECORDS = 1000;
// A refusal by the rules, worded as the hosted database words it.
constexpr const char* PERMISSION_DENIED = "Permission denied";

void PrintHelp() {
    std::cout << "ornamo-db - a local realtime database for trying the leaderboard\n"
                 "\n"
                 "usage: ornamo-db [--data FILE] [--rules FILE] [--host ADDRESS] [--port N]\n"
                 "                 [--compact-after BYTES] [--social-endpoint URL] [--api-key KEY]\n"
                 "                 [--token-lifetime SECONDS]\n"
                 "\n"
                 "  --data FILE     the data's snapshot; its journal is FILE.journal, its lock\n"
                 "                  FILE.lock (default ornamo-db.json)\n"
                 "  --rules FILE    database rules: \".read\", \".write\", \".validate\" and \".indexOn\"\n"
                 "                  (default: anyone reads and writes, no index)\n"
                 "  --host ADDRESS  the address to listen on (default 127.0.0.1)\n"
                 "  --port N        the port (default 9000; 0 picks a free one)\n"
                 "  --compact-after BYTES  write a new snapshot once the journal is larger than\n"
                 "                  BYTES and than the last snapshot (default 16 MiB)\n"
                 "  --social-endpoint URL  the social network whose access tokens sign players in\n"
                 "                  (GET URL/me; default: sign-in is refused)\n"
                 "  --api-key KEY   the key the identity endpoints ask for (default: any)\n"
                 "  --token-lifetime SECONDS  how long an ID token holds (default 3600)\n"
                 "\n"
                 "Serves GET and PUT of /path.json (signed with ?auth=ID_TOKEN); GET takes orderBy,\n"
                 "limitToFirst, limitToLast, equalTo, startAt and endAt. Serves POST\n"
                 "/v1/accounts:signInWithIdp and /v1/token. Prints \"listening on http://HOST:PORT\"\n"
                 "once ready.\n";
}

std::string Dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

ornamodb::HttpAnswer Identified(const ornamodb::IdentityAnswer& answer) {
    return {answer.status, Dump(answer.body), 0, {}};
}

// The REST subset: one place for reads, one for writes, and the identity endpoints.
ornamodb::HttpAnswer Serve(ornamodb::Store& store, ornamodb::Identity& identity,
                           const ornamodb::HttpRequest& request) {
    try {
        if (request.method == "GET" || request.method == "PUT") {
            const ornamodb::Path path = ornamodb::ParsePath(request.path);
            const std::optional<Json> auth = identity.Verify(request.Param("auth"));
            if (request.method == "GET") {
                const ornamodb::Query query = ornamodb::ParseQuery(request.params);
                return {200, store.Get(path, query, auth ? &*auth : nullptr), 0, {}};
            }
            std::string stored;
            const uint64_t seq = store.Put(path, request.body, stored, auth ? &*auth : nullptr);
            return {200, std::move(stored), seq, {}};
        }
        // Sign-in asks the social network, and both store refresh tokens: made on a worker,
        // so that the event loop keeps serving everyone else meanwhile.
        if (request.method == "POST" && request.path == "/v1/accounts:signInWithIdp") {
            return {0, {}, 0, [&identity, key = request.Param("key"), body = request.body] {
                        return Identified(identity.SignInWithIdp(key, body));
                    }};
        }
        if (request.method == "POST" && request.path == "/v1/token") {
            return {0, {}, 0, [&identity, key = request.Param("key"), body = request.body, type = request.contentType] {
                        return Identified(identity.Refresh(key, body, type));
                    }};
        }
        return {405, ornamodb::HttpServer::ErrorBody("only GET and PUT are served"), 0, {}};
    } catch (const DbError& error) {
        return {error.status, ornamodb::HttpServer::ErrorBody(error.what()), 0, {}};
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string dataFile = "ornamo-db.json", host = "127.0.0.1";
    std::optional<std::string> rulesFile;
    int port = DEFAULT_PORT;
    size_t compactAfter = 16u * 1024u * 1024u;
    size_t maxAnswerRecords = DEFAULT_MAX_ANSWER_RECORDS;
    ornamodb::Identity::Options identityOptions;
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
        } else if (a == "--max-answer-records" && (v = next())) {
            char* end = nullptr;
            const long long n = std::strtoll(v->c_str(), &end, 10);
            if (v->empty() || *end != '\0' || n < 1) {
                std::cerr << "ornamo-db: --max-answer-records needs a positive number\n";
                return EXIT_USAGE;
            }
            maxAnswerRecords = static_cast<size_t>(n);
        } else if (a == "--social-endpoint" && (v = next())) {
            if (v->rfind("http://", 0) != 0 && v->rfind("https://", 0) != 0) {
                std::cerr << "ornamo-db: --social-endpoint needs an http:// or https:// address\n";
                return EXIT_USAGE;
            }
            identityOptions.social = ornamodb::SocialCheckAt(*v);
        } else if (a == "--api-key" && (v = next())) {
            identityOptions.apiKey = *v;
        } else if (a == "--token-lifetime" && (v = next())) {
            char* end = nullptr;
            const long long n = std::strtoll(v->c_str(), &end, 10);
            if (v->empty() || *end != '\0' || n < 1 || n > 86400 * 366) {
                std::cerr << "ornamo-db: --token-lifetime needs a number of seconds from 1 to 31622400\n";
                return EXIT_USAGE;
            }
            identityOptions.tokenLifetime = n;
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
    ornamodb::AccessRules access;
    if (rulesFile) {
        std::ifstream in(*rulesFile);
        const Json document = in ? Json::parse(in, nullptr, false, true) : Json(Json::value_t::discarded);
        try {
            if (document.is_discarded()) throw DbError("not a readable JSON file");
            rules = ornamodb::Rules::Parse(document);
            access = ornamodb::AccessRules::Parse(document);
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
    store.SetMaxAnswerRecords(maxAnswerRecords);
    if (std::string error; !store.Open(dataFile, error)) {
        std::cerr << "ornamo-db: " << error << '\n';
        return 1;
    }
    // Checked under the store's lock, on the tree in place: a refused request changes nothing.
    store.SetReadCheck([&access](const ornamodb::Path& path, const ornamodb::Query&, const Json* auth,
                                 const ornamodb::Store::View& current) {
        if (!access.CanRead(current.Data(), path, auth)) throw DbError(PERMISSION_DENIED, 401);
    });
    store.SetWriteCheck([&access](const ornamodb::Path& path, const Json& value, const Json* auth,
                                  const ornamodb::Store::View& current) {
        if (!access.CanWrite(current.Data(), path, value, auth)) throw DbError(PERMISSION_DENIED, 401);
    });
    // After the store holds the data's lock, so that a second server on the same data
    // stops there and leaves the key and refresh tokens beside it alone.
    identityOptions.dataFile = dataFile;
    std::optional<ornamodb::Identity> identity;
    try {
        identity.emplace(std::move(identityOptions));
    } catch (const DbError& e) {
        std::cerr << "ornamo-db: " << e.what() << '\n';
        return 1;
    }
    ornamodb::HttpServer server(
        [&store, &identity](const ornamodb::HttpRequest& r) { return Serve(store, *identity, r); },
        [&store](uint64_t seq) { return store.Sync(seq); });
    // The tree takes a pass's writes once their answers are out (reads and checks made
    // before then take them first).
    server.SetAfterWrites([&store] { store.ApplyPending(); });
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
