// ornamo-db: a local server for the realtime database's REST subset that the
// game uses (GET with queries, PUT of JSON), keeping its data in a snapshot and a journal,
// checking who may read and write by the database's rules, and signing players in.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AccessRules.h"
#include "DbQuery.h"
#include "EventStream.h"
#include "Identity.h"
#include "Server.h"
#include "ServiceAccount.h"
#include "Store.h"

namespace {

using ornamodb::DbError;
using ornamodb::Json;

// Given for a bad command line, an unusable rules file or a service account that does not load; a
// start that fails later, on the data, the identity keys or the socket, exits with 1.
constexpr int EXIT_USAGE = 2;
constexpr int DEFAULT_PORT = 9000;
// The stored values one read may answer with: twenty times the game's largest answer (its
// top 50), and few enough that the reads running when a write comes hold it back by about
// a millisecond each (see scripts/bench-db).
constexpr size_t DEFAULT_MAX_ANSWER_RECORDS = 1000;
// An identity request is a few hundred bytes; far larger is not one.
constexpr size_t MAX_IDENTITY_BODY_BYTES = 64 * 1024;

// A positive whole number of at most `most`, or nullopt.
std::optional<long long> PositiveNumber(const std::string& text, long long most = LLONG_MAX) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would refuse a good number.
    errno = 0;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    // An overflow comes back as LLONG_MAX, which passes the default `most`, so errno is what
    // refuses it. "5x" stops at the x and is refused by *end; "+5" passes, since strtoll takes a
    // sign.
    if (text.empty() || *end != '\0' || errno != 0 || n < 1 || n > most) return std::nullopt;
    return n;
}
// A refusal by the rules, worded as the hosted database words it.
constexpr const char* PERMISSION_DENIED = "Permission denied";

// The defaults in this text are written out by hand: a change to DEFAULT_PORT,
// DEFAULT_MAX_ANSWER_RECORDS or the initial values in main has to be repeated here.
void PrintHelp() {
    std::cout << "ornamo-db - a local realtime database for trying the leaderboard\n"
                 "\n"
                 "usage: ornamo-db [--data FILE] [--rules FILE] [--host ADDRESS] [--port N]\n"
                 "                 [--compact-after BYTES] [--social-endpoint URL] [--api-key KEY]\n"
                 "                 [--token-lifetime SECONDS] [--refresh-lifetime SECONDS] [--recover]\n"
                 "                 [--max-answer-records N] [--sign-ins-per-minute N] [--max-queued N]\n"
                 "                 [--max-body-memory BYTES] [--max-body-memory-per-client BYTES]\n"
                 "                 [--service-account NAME:KEYFILE] [--keep-alive SECONDS]\n"
                 "\n"
                 "  --help          show this help\n"
                 "  --data FILE     the data's snapshot; its journal is FILE.journal, its lock\n"
                 "                  FILE.lock (default ornamo-db.json), beside the real file\n"
                 "                  when FILE is a link\n"
                 "  --rules FILE    database rules: \".read\", \".write\", \".validate\" and \".indexOn\"\n"
                 "                  (default: anyone reads and writes, no index)\n"
                 "  --host ADDRESS  the address to listen on (default 127.0.0.1)\n"
                 "  --port N        the port (default 9000; 0 picks a free one)\n"
                 "  --compact-after BYTES  write a new snapshot once the journal is larger than\n"
                 "                  BYTES and than the last snapshot (default 16 MiB)\n"
                 "  --social-endpoint URL  the social network whose access tokens sign players in\n"
                 "                  (GET URL/me; default: sign-in is refused)\n"
                 "  --api-key KEY   the key the identity endpoints ask for (default: any)\n"
                 "  --token-lifetime SECONDS  how long an ID token holds (default 3600); a token\n"
                 "                  that would hold longer is refused\n"
                 "  --refresh-lifetime SECONDS  how long a refresh token holds after its sign-in\n"
                 "                  (default 2592000, 30 days)\n"
                 "  --max-answer-records N  the stored values (records) one read may answer with;\n"
                 "                  more is refused with 400 (default 1000)\n"
                 "  --sign-ins-per-minute N  sign-ins one client address may make a minute; more\n"
                 "                  are refused with TOO_MANY_ATTEMPTS_TRY_LATER (default 20)\n"
                 "  --max-queued N  sign-ins (and, apart, refreshes) that may wait for a thread;\n"
                 "                  more are refused with 503 (default 64)\n"
                 "  --max-body-memory BYTES  request bodies all clients may hold at once; more are\n"
                 "                  refused with 503 (default 256 MiB)\n"
                 "  --max-body-memory-per-client BYTES  the same for one client address\n"
                 "                  (default 64 MiB)\n"
                 "  --recover       start even though the journal is damaged in the middle (whole\n"
                 "                  records after a bad one) or is not a journal this server knows:\n"
                 "                  the good records before the damage are kept and the rest moved\n"
                 "                  to FILE.journal.damaged-OFFSET (an unknown journal as a whole to\n"
                 "                  FILE.journal.unknown), to be looked at; says on stderr what it did.\n"
                 "                  Without it the server refuses such data and changes nothing.\n"
                 "  --service-account NAME:KEYFILE  a service identity (the score verifier) whose\n"
                 "                  secret is the one line of KEYFILE (owner-only, chmod 600); it\n"
                 "                  signs in at /v1/token with grant_type=service_account\n"
                 "  --keep-alive SECONDS  how often an event stream hears keep-alive (default 30)\n"
                 "\n"
                 "Serves GET and PUT of /path.json (signed with ?auth=ID_TOKEN); GET takes orderBy,\n"
                 "limitToFirst, limitToLast, equalTo, startAt and endAt, and with \"Accept: text/event-stream\"\n"
                 "streams the node's changes. Serves POST\n"
                 "/v1/accounts:signInWithIdp, /v1/token and /v1/accounts:delete (revokes the\n"
                 "sign-ins of an ID token's player). Prints \"listening on http://HOST:PORT\"\n"
                 "once ready. No answer is given, nor a write shown to a read, before the write is on\n"
                 "disk; a write the disk refuses is answered 500 and not kept. The limits are\n"
                 "described in docs/ornamo-db-limits.md.\n";
}

// Compact, on one line. Bytes that are not valid UTF-8 become the replacement character; the
// default handler would throw a JSON exception instead, which the DbError handler in Serve is not
// written for.
std::string Dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The zero says that no journal write has to reach the disk before this answer goes out, and the
// empty last member that no work is left for a worker.
ornamodb::HttpAnswer Identified(const ornamodb::IdentityAnswer& answer) {
    return {answer.status, Dump(answer.body), 0, {}};
}

// Whether a GET asks for the event stream rather than the value.
bool WantsStream(const ornamodb::HttpRequest& request) {
    // A substring test, so an Accept header that lists several types still counts. The match is
    // case-sensitive.
    return request.method == "GET" && request.accept.find("text/event-stream") != std::string::npos;
}

// The REST subset: one place for reads, one for writes, and the identity endpoints.
ornamodb::HttpAnswer Serve(ornamodb::Store& store, ornamodb::Identity& identity, ornamodb::EventHub& events,
                           const std::vector<ornamodb::ServiceAccount>& services,
                           const ornamodb::HttpRequest& request) {
    // A DbError from parsing, from the store or from the access checks main installs turns into an
    // answer with its own status. The lambdas handed back below run after this function has
    // returned, so this handler does not cover them.
    try {
        // Decided by method before any path is compared, so a GET or PUT of /v1/token is an
        // ordinary database path; the identity endpoints answer to POST.
        if (request.method == "GET" || request.method == "PUT") {
            const ornamodb::Path path = ornamodb::ParsePath(request.path);
            // With no verified player the optional is empty, and the store and the rules get a
            // null auth pointer, which stands for a request that is not signed in.
            const std::optional<Json> auth = identity.Verify(request.Param("auth"));
            if (WantsStream(request)) {
                // Refused as a read is refused; allowed, the stream's first event is the node.
                ornamodb::Query probe;
                // Key order with a limit of one keeps the result to a single child, so the read
                // check runs without building a large node whose text would be thrown away here.
                probe.order = ornamodb::Query::Order::Key;
                probe.limitToFirst = 1;
                (void)store.Get(path, probe, auth ? &*auth : nullptr);
                ornamodb::HttpAnswer answer;
                // Runs once the server gives up the connection, after the request is gone, so path
                // and token are copied; the hub lives in main and is held by reference. The
                // token's text is kept rather than the verified value because the hub verifies
                // tokens through its own callback. It is empty for a reader who is not signed in.
                answer.takeOver = [&events, path, token = auth ? request.Param("auth") : std::string()](
                                      int fd, std::string pending) {
                    events.Adopt(fd, path, token, std::move(pending));
                };
                return answer;
            }
            if (request.method == "GET") {
                const ornamodb::Query query = ornamodb::ParseQuery(request.params);
                // Get sets this to the number of a write that the answer depends on and that may
                // not be on disk yet. The server syncs up to it before sending; zero leaves
                // nothing to wait for.
                uint64_t unsynced = 0;
                std::string body = store.Get(path, query, auth ? &*auth : nullptr, &unsynced);
                return {200, std::move(body), unsynced, {}};
            }
            std::string stored;
            // Throws when the write check refuses, so the lines below run for accepted writes
            // alone. `stored` receives the text to answer with, and the result is the write's
            // number in the journal's order.
            const uint64_t seq = store.Put(path, request.body, stored, auth ? &*auth : nullptr);
            // The hub is given the number too, as its own Sync callback lets it wait for the disk
            // before a stream shows the change.
            events.Written(path, seq);
            // The 200 is provisional: it goes out after a sync up to `seq`, and a disk that
            // refuses the write turns it into a 500.
            return {200, std::move(stored), seq, {}};
        }
        const bool identityPath = request.path == "/v1/accounts:signInWithIdp" || request.path == "/v1/token" ||
                                  request.path == "/v1/accounts:delete";
        // Checked before a body is parsed or copied into a worker's lambda. Exactly 65536 bytes
        // still pass; 65537 are refused.
        if (request.method == "POST" && identityPath && request.body.size() > MAX_IDENTITY_BODY_BYTES)
            return Identified({413, Json{{"error", {{"code", 413}, {"message", "the request body is too large"}}}}});
        // Has to come before the general /v1/token branch below, which would hand a service grant
        // to Refresh. It is answered at once, without a worker.
        if (request.method == "POST" && request.path == "/v1/token" &&
            ornamodb::IsServiceGrant(request.body, request.contentType)) {
            return Identified(
                ornamodb::ServiceSignIn(identity, services, request.Param("key"), request.body, request.contentType));
        }
        // Sign-in asks the social network and stores the session: made on a worker, so that
        // the event loop keeps serving everyone else meanwhile. Each client address has a
        // few a minute; the guesses past them never reach the social network.
        if (request.method == "POST" && request.path == "/v1/accounts:signInWithIdp") {
            // Counted by the client's address before anything is queued, so a refused attempt
            // takes no place among the waiting sign-ins.
            if (!identity.SignInAllowed(request.peer)) return Identified(ornamodb::Identity::TooManyAttempts());
            // Status 0 and the empty body are placeholders; the answer is what the lambda returns.
            // Key and body are copied because the request may be gone by the time a worker runs
            // it.
            return {0, {}, 0, [&identity, key = request.Param("key"), body = request.body] {
                        return Identified(identity.SignInWithIdp(key, body));
                    }};
        }
        // A refresh is local work: its own threads, never behind sign-ins that wait.
        if (request.method == "POST" && request.path == "/v1/token") {
            // The trailing `true` is what sends this work to the refresh threads; sign-in and
            // delete leave it out.
            return {0, {}, 0,
                    [&identity, key = request.Param("key"), body = request.body, type = request.contentType] {
                        return Identified(identity.Refresh(key, body, type));
                    },
                    true};
        }
        if (request.method == "POST" && request.path == "/v1/accounts:delete") {
            // Without the trailing flag, a revocation waits in the same queue as the sign-ins.
            return {0, {}, 0, [&identity, key = request.Param("key"), body = request.body] {
                        return Identified(identity.Revoke(key, body));
                    }};
        }
        // Reached by any method other than GET, PUT and POST, and by a POST to a path that is not
        // an identity endpoint.
        return {405, ornamodb::HttpServer::ErrorBody("only GET and PUT are served"), 0, {}};
    } catch (const DbError& error) {
        return {error.status, ornamodb::HttpServer::ErrorBody(error.what()), 0, {}};
    }
}

}  // namespace

// The order of construction matters: the store comes before the identity, the hub and the server,
// whose callbacks refer to what was built earlier. Locals are destroyed in reverse, so the server
// goes first and the store outlives everything that calls it.
int main(int argc, char** argv) {
    std::string dataFile = "ornamo-db.json", host = "127.0.0.1";
    std::optional<std::string> rulesFile;
    int port = DEFAULT_PORT;
    size_t compactAfter = 16u * 1024u * 1024u;
    bool recover = false;
    size_t maxAnswerRecords = DEFAULT_MAX_ANSWER_RECORDS;
    ornamodb::Identity::Options identityOptions;
    ornamodb::ServerOptions serverOptions;
    std::vector<ornamodb::ServiceAccount> services;
    ornamodb::EventHub::Options streamOptions;
    // An option given twice keeps its last value, except --service-account, which adds one more
    // identity each time.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the following argument whatever it looks like: "--data --recover" names a file
        // called "--recover". At the end of the line it gives nothing and leaves `i` alone.
        auto next = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        // Each branch tests the name first, so next() consumes an argument for a matching option
        // alone. When the value is missing the branch fails, no later name matches, and the last
        // else reports the option as incomplete.
        std::optional<std::string> v;
        if (a == "--help" || a == "-h") {
            PrintHelp();
            return 0;
        } else if (a == "--recover") {
            recover = true;
        } else if (a == "--data" && (v = next())) {
            dataFile = *v;
        } else if (a == "--rules" && (v = next())) {
            rulesFile = *v;
        } else if (a == "--host" && (v = next())) {
            host = *v;
        } else if (a == "--port" && (v = next())) {
            char* end = nullptr;
            // Parsed here rather than by PositiveNumber because 0 is allowed. An overflow needs no
            // errno test: strtol then returns its largest or smallest value, and both fall outside
            // 0 to 65535.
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
        } else if (a == "--refresh-lifetime" && (v = next())) {
            // 86400 * 3660 = 316224000 seconds, the figure in the message below; change the two
            // together.
            const auto n = PositiveNumber(*v, 86400LL * 3660);
            if (!n) {
                std::cerr << "ornamo-db: --refresh-lifetime needs a number of seconds from 1 to 316224000\n";
                return EXIT_USAGE;
            }
            identityOptions.refreshLifetime = *n;
        } else if (a == "--sign-ins-per-minute" && (v = next())) {
            // The upper limit also keeps the cast to int below from losing anything.
            const auto n = PositiveNumber(*v, 1000000);
            if (!n) {
                std::cerr << "ornamo-db: --sign-ins-per-minute needs a number from 1 to 1000000\n";
                return EXIT_USAGE;
            }
            identityOptions.signInsPerMinute = static_cast<int>(*n);
        } else if (a == "--max-queued" && (v = next())) {
            const auto n = PositiveNumber(*v, 1000000);
            if (!n) {
                std::cerr << "ornamo-db: --max-queued needs a number from 1 to 1000000\n";
                return EXIT_USAGE;
            }
            serverOptions.maxQueued = static_cast<size_t>(*n);
        } else if (a == "--max-body-memory" && (v = next())) {
            const auto n = PositiveNumber(*v);
            if (!n) {
                std::cerr << "ornamo-db: --max-body-memory needs a positive number of bytes\n";
                return EXIT_USAGE;
            }
            serverOptions.maxBodyMemory = static_cast<size_t>(*n);
        } else if (a == "--max-body-memory-per-client" && (v = next())) {
            const auto n = PositiveNumber(*v);
            if (!n) {
                std::cerr << "ornamo-db: --max-body-memory-per-client needs a positive number of bytes\n";
                return EXIT_USAGE;
            }
            serverOptions.maxBodyMemoryPerClient = static_cast<size_t>(*n);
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
            // 86400 * 366 = 31622400, as the message says. An overflowing number is clamped to
            // LLONG_MAX and so fails the upper limit.
            if (v->empty() || *end != '\0' || n < 1 || n > 86400 * 366) {
                std::cerr << "ornamo-db: --token-lifetime needs a number of seconds from 1 to 31622400\n";
                return EXIT_USAGE;
            }
            identityOptions.tokenLifetime = n;
        } else if (a == "--service-account" && (v = next())) {
            // Loaded while the arguments are read, so an unusable key file ends the start before
            // the data is opened or locked.
            try {
                services.push_back(ornamodb::LoadServiceAccount(*v));
            } catch (const DbError& e) {
                std::cerr << "ornamo-db: " << e.what() << '\n';
                return EXIT_USAGE;
            }
        } else if (a == "--keep-alive" && (v = next())) {
            char* end = nullptr;
            const long n = std::strtol(v->c_str(), &end, 10);
            if (v->empty() || *end != '\0' || n < 1 || n > 3600) {
                std::cerr << "ornamo-db: --keep-alive needs a number of seconds from 1 to 3600\n";
                return EXIT_USAGE;
            }
            streamOptions.keepAliveSeconds = static_cast<int>(n);
        } else {
            std::cerr << "ornamo-db: unknown or incomplete argument " << a << "\n(try ornamo-db --help)\n";
            return EXIT_USAGE;
        }
    }

    // Large buffers (request bodies, snapshots) go back to the system when freed, instead of
    // raising glibc's threshold and staying in the heap; the loops share two arenas.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_ARENA_MAX, 2);

    // Without --rules both keep their default state: no index, and everyone may read and write.
    ornamodb::Rules rules;
    ornamodb::AccessRules access;
    if (rulesFile) {
        std::ifstream in(*rulesFile);
        // Parsed without exceptions and with comments allowed. Bad JSON gives a discarded value,
        // the same as a file that does not open, so both end in the one message below.
        const Json document = in ? Json::parse(in, nullptr, false, true) : Json(Json::value_t::discarded);
        try {
            if (document.is_discarded()) throw DbError("not a readable JSON file");
            // One document feeds both: the index rules that the store keeps and queries by, and
            // the access rules that the two checks below ask.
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
    // A new thread inherits its creator's signal mask, so every thread started from here on has
    // both signals blocked. One that arrives early stays pending until the stopper's sigwait takes
    // it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // `rules` is moved from and must not be used after this; `access` stays in main, where the
    // checks hold it by reference.
    ornamodb::Store store(std::move(rules));
    store.SetCompactBytes(compactAfter);
    // Must be set before Open, which reads the journal and has to know by then whether damage is
    // to be refused or moved aside.
    store.SetRecover(recover);
    store.SetMaxAnswerRecords(maxAnswerRecords);
    if (std::string error; !store.Open(dataFile, error)) {
        std::cerr << "ornamo-db: " << error << '\n';
        return 1;
    }
    // Checked under the store's lock, on the tree in place: a refused request changes nothing.
    store.SetReadCheck([&access](const ornamodb::Path& path, const ornamodb::Query&, const Json* auth,
                                 const ornamodb::Store::View& current) {
        // The query plays no part: path, player and current data decide. The exception leaves
        // through store.Get, and Serve answers it with 401.
        if (!access.CanRead(current.Data(), path, auth)) throw DbError(PERMISSION_DENIED, 401);
    });
    // Both checks are installed after Open, so loading the stored data runs no access rules, and
    // before the server runs, so no request is served without them.
    store.SetWriteCheck([&access](const ornamodb::Path& path, const Json& value, const Json* auth,
                                  const ornamodb::Store::View& current) {
        if (!access.CanWrite(current.Data(), path, value, auth)) throw DbError(PERMISSION_DENIED, 401);
    });
    // After the store holds the data's lock, so that a second server on the same data
    // stops there and leaves the key and refresh tokens beside it alone.
    identityOptions.dataFile = dataFile;
    // An optional, because the constructor may throw inside the try while the object has to live
    // on after it. It is filled before any callback that dereferences it can run.
    std::optional<ornamodb::Identity> identity;
    try {
        identity.emplace(std::move(identityOptions));
    } catch (const DbError& e) {
        std::cerr << "ornamo-db: " << e.what() << '\n';
        return 1;
    }
    // The hub reaches the rest through three callbacks: read a node as a given player, verify a
    // token, and wait for a write to be on disk.
    ornamodb::EventHub events(
        [&store](const ornamodb::Path& path, const Json* auth, bool checkOnly) {
            // Left at its defaults the query asks for the whole node. For a mere check it becomes
            // the one-child probe that Serve uses, and either way store.Get applies the read rules
            // again.
            ornamodb::Query query;
            if (checkOnly) {
                query.order = ornamodb::Query::Order::Key;
                query.limitToFirst = 1;
            }
            return store.Get(path, query, auth);
        },
        [&identity](const std::string& token) { return identity->Verify(token); },
        [&store](uint64_t seq) { return store.Sync(seq); }, streamOptions);
    ornamodb::HttpServer server(
        [&store, &identity, &events, &services](const ornamodb::HttpRequest& r) {
            return Serve(store, *identity, events, services, r);
        },
        [&store](uint64_t seq) { return store.Sync(seq); }, serverOptions);
    // The tree takes a pass's writes once their answers are out (reads and checks made
    // before then take them first).
    server.SetAfterWrites([&store] { store.ApplyPending(); });
    std::string error;
    // The port really in use, which differs from `port` when that is 0; negative on failure.
    // Returning below is simple because the stopper does not exist yet: destroying a thread that
    // was not joined would end the process abnormally.
    const int bound = server.Listen(host, port, error);
    if (bound < 0) {
        std::cerr << "ornamo-db: cannot listen on " << host << ":" << port << ": " << error << '\n';
        return 1;
    }
    // An ordinary thread rather than a signal handler, so Stop may take locks and allocate. It
    // handles one signal; a second one during shutdown stays blocked and does not cut the closing
    // short.
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.Stop();
    });
    // Printed after Listen has succeeded, so a script may wait for this line and read the real
    // port from it. endl flushes, which matters when the output is a pipe.
    std::cout << "listening on http://" << host << ":" << bound << std::endl;
    server.Run();
    // The hub reads and syncs through the store, so it has to stop before the store closes.
    events.Stop();
    store.Close();
    ::kill(::getpid(), SIGTERM);  // wakes the stopper when the server ended by itself
    // If the stopper had already taken a signal, the one just sent stays pending and blocked, and
    // the process still returns 0. If not, it wakes the stopper, whose Stop call finds the server
    // object still alive.
    stopper.join();
    return 0;
}
