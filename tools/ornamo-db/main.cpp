// ornamo-db: a local server for the realtime database's REST subset that the
// game uses (GET with queries, PUT of JSON), keeping its data in one JSON file.
#include <fcntl.h>
#include <httplib.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "AccessRules.h"
#include "DbQuery.h"
#include "Identity.h"

namespace {

using ornamodb::DbError;
using ornamodb::Json;

constexpr int EXIT_USAGE = 2;
constexpr int DEFAULT_PORT = 9000;
constexpr size_t MAX_BODY_BYTES = 16u * 1024u * 1024u;

void PrintHelp() {
    std::cout << "ornamo-db - a local realtime database for trying the leaderboard\n"
                 "\n"
                 "usage: ornamo-db [--data FILE] [--rules FILE] [--host ADDRESS] [--port N]\n"
                 "                 [--social-endpoint URL] [--api-key KEY] [--token-lifetime SECONDS]\n"
                 "\n"
                 "  --data FILE       the JSON file that holds the data (default ornamo-db.json)\n"
                 "  --rules FILE      database rules: \".read\", \".write\", \".validate\" and \".indexOn\"\n"
                 "                    (default: anyone reads and writes, no index)\n"
                 "  --host ADDRESS    the address to listen on (default 127.0.0.1)\n"
                 "  --port N          the port (default 9000; 0 picks a free one)\n"
                 "  --social-endpoint URL  the social network whose access tokens sign players in\n"
                 "                    (GET URL/me; default: sign-in is refused)\n"
                 "  --api-key KEY     the key the identity endpoints ask for (default: any)\n"
                 "  --token-lifetime SECONDS  how long an ID token holds (default 3600)\n"
                 "\n"
                 "Serves GET and PUT of /path.json (signed with ?auth=ID_TOKEN); GET takes orderBy,\n"
                 "limitToFirst, limitToLast, equalTo, startAt and endAt. Serves POST\n"
                 "/v1/accounts:signInWithIdp and /v1/token. Prints \"listening on http://HOST:PORT\"\n"
                 "once ready.\n";
}

std::string Dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

void Answer(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(Dump(body), "application/json; charset=utf-8");
}

void Refuse(httplib::Response& res, const DbError& error) { Answer(res, error.status, Json{{"error", error.what()}}); }

void Deny(httplib::Response& res) { Answer(res, 401, Json{{"error", "Permission denied"}}); }

bool FsyncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Replaces the file in one step: a reader, or a server killed half-way, sees the
// old data or the new, never a mix. Returns false when the data could not be kept.
bool WriteAtomically(const std::string& file, const std::string& text) {
    const std::string temp = file + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) return false;
    }
    if (!FsyncPath(temp, O_RDONLY)) return false;
    std::error_code ec;
    std::filesystem::rename(temp, file, ec);
    if (ec) return false;
    std::filesystem::path dir = std::filesystem::path(file).parent_path();
    return FsyncPath(dir.empty() ? "." : dir.string(), O_RDONLY | O_DIRECTORY);
}

class Database {
public:
    Database(std::string file, ornamodb::Rules rules, ornamodb::AccessRules access, const ornamodb::Identity& identity)
        : file_(std::move(file)), rules_(std::move(rules)), access_(std::move(access)), identity_(identity) {}

    // Reads the data file; a missing file is an empty database.
    bool Load(std::string& error) {
        std::ifstream in(file_, std::ios::binary);
        if (!in) {
            if (!std::filesystem::exists(file_)) return true;
            error = "the data file cannot be read: " + file_;
            return false;
        }
        std::stringstream text;
        text << in.rdbuf();
        Json data = Json::parse(text.str(), nullptr, false);
        if (data.is_discarded()) {
            error = "the data file is not JSON: " + file_;
            return false;
        }
        try {
            ornamodb::CheckValue(data, 0);
        } catch (const DbError& e) {
            error = "the data file " + file_ + " is not usable: " + e.what();
            return false;
        }
        root_ = std::move(data);
        return true;
    }

    void Get(const httplib::Request& req, httplib::Response& res) {
        try {
            const ornamodb::Path path = ornamodb::ParsePath(req.path);
            std::vector<std::pair<std::string, std::string>> params(req.params.begin(), req.params.end());
            const ornamodb::Query query = ornamodb::ParseQuery(params);
            const std::optional<Json> auth = identity_.Verify(req.get_param_value("auth"));
            std::lock_guard lock(mutex_);
            if (!access_.CanRead(root_, path, auth ? &*auth : nullptr)) return Deny(res);
            const Json* node = ornamodb::Find(root_, path);
            if (!query.Filters()) return Answer(res, 200, node ? *node : Json());
            rules_.CheckIndex(path, query);
            Answer(res, 200, node ? ornamodb::RunQuery(*node, query) : Json());
        } catch (const DbError& error) {
            Refuse(res, error);
        }
    }

    void Put(const httplib::Request& req, httplib::Response& res) {
        try {
            const ornamodb::Path path = ornamodb::ParsePath(req.path);
            Json value = Json::parse(req.body, nullptr, false);
            if (value.is_discarded()) throw DbError("Invalid data; couldn't parse JSON object, array, or value.");
            ornamodb::CheckValue(value, path.size());
            ornamodb::Prune(value);
            const std::optional<Json> auth = identity_.Verify(req.get_param_value("auth"));
            std::lock_guard lock(mutex_);
            if (!access_.CanWrite(root_, path, value, auth ? &*auth : nullptr)) return Deny(res);
            Json before = root_;
            Json stored = ornamodb::Put(root_, path, std::move(value));
            // Acknowledged only once it is on disk.
            if (!WriteAtomically(file_, Dump(root_))) {
                root_ = std::move(before);
                throw DbError("the data could not be stored", 500);
            }
            Answer(res, 200, stored);
        } catch (const DbError& error) {
            Refuse(res, error);
        }
    }

private:
    std::string file_;
    ornamodb::Rules rules_;
    ornamodb::AccessRules access_;
    const ornamodb::Identity& identity_;
    std::mutex mutex_;
    Json root_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string dataFile = "ornamo-db.json", host = "127.0.0.1";
    std::optional<std::string> rulesFile;
    int port = DEFAULT_PORT;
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
    identityOptions.dataFile = dataFile;
    std::optional<ornamodb::Identity> identity;
    try {
        identity.emplace(std::move(identityOptions));
    } catch (const DbError& e) {
        std::cerr << "ornamo-db: " << e.what() << '\n';
        return 1;
    }
    Database db(dataFile, std::move(rules), std::move(access), *identity);
    if (std::string error; !db.Load(error)) {
        std::cerr << "ornamo-db: " << error << '\n';
        return 1;
    }

    // Stop signals are taken by one thread of our own, so that one arriving at any moment,
    // even before the server runs, ends it cleanly. Blocked before any thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    httplib::Server server;
    server.set_payload_max_length(MAX_BODY_BYTES);
    server.Get(".*", [&db](const httplib::Request& req, httplib::Response& res) { db.Get(req, res); });
    server.Put(".*", [&db](const httplib::Request& req, httplib::Response& res) { db.Put(req, res); });
    auto identityAnswer = [](httplib::Response& res, const ornamodb::IdentityAnswer& answer) {
        Answer(res, answer.status, answer.body);
    };
    server.Post("/v1/accounts:signInWithIdp", [&](const httplib::Request& req, httplib::Response& res) {
        identityAnswer(res, identity->SignInWithIdp(req.get_param_value("key"), req.body));
    });
    server.Post("/v1/token", [&](const httplib::Request& req, httplib::Response& res) {
        identityAnswer(res, identity->Refresh(req.get_param_value("key"), req.body, req.get_header_value("Content-Type")));
    });
    auto notAllowed = [](const httplib::Request&, httplib::Response& res) {
        Answer(res, 405, Json{{"error", "only GET and PUT are served"}});
    };
    server.Post(".*", notAllowed);
    server.Patch(".*", notAllowed);
    server.Delete(".*", notAllowed);

    const int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    if (bound < 0) {
        std::cerr << "ornamo-db: cannot listen on " << host << ":" << port << '\n';
        return 1;
    }
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        while (!done && !server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        server.stop();
    });
    std::cout << "listening on http://" << host << ":" << bound << std::endl;
    const bool ok = server.listen_after_bind();
    done = true;
    ::kill(::getpid(), SIGTERM);  // wakes the stopper when the server ended by itself
    stopper.join();
    return ok ? 0 : 1;
}
