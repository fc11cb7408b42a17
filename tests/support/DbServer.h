#pragma once
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"

extern char** environ;

namespace support {

// The access rules the game ships with the server.
inline std::string ShippedRules() { return ReadBytes(std::string(ORNAMO_SOURCE_DIR) + "/tools/ornamo-db/rules.json"); }

// The local database server, started on a free loopback port for one test and
// stopped with it. Its data file and rules live in a folder of their own.
class DbServer {
public:
    // Open to anyone, as a database for a game that does not sign in.
    static constexpr const char* DEFAULT_RULES =
        R"({"rules": {".read": true, ".write": true, "Leaderboard": {".indexOn": ["Score", "FbId"]}}})";

    // `extraArgs` go to the server after the data and rules (--social-endpoint URL, ...);
    // `start` false leaves it for the test to Start.
    explicit DbServer(std::string_view rules = DEFAULT_RULES, std::vector<std::string> extraArgs = {},
                      bool start = true)
        : extraArgs_(std::move(extraArgs)) {
        rulesFile_ = dir_.Write("rules.json", rules);
        dataFile_ = dir_.File("data.json");
        if (start) Start();
    }
    ~DbServer() { Stop(SIGTERM); }
    DbServer(const DbServer&) = delete;
    DbServer& operator=(const DbServer&) = delete;

    [[nodiscard]] const std::string& Url() const { return url_; }
    [[nodiscard]] const std::string& DataFile() const { return dataFile_; }
    [[nodiscard]] const std::string& RulesFile() const { return rulesFile_; }
    [[nodiscard]] pid_t Pid() const { return pid_; }
    [[nodiscard]] const TempDir& Dir() const { return dir_; }
    // Everything the server wrote to stderr.
    [[nodiscard]] std::string LogFile() const { return dir_.File("server.log"); }
    // Before Start: the data somewhere else (a small file system), and a limit on the
    // server's open files (0: the test's own).
    void SetDataFile(std::string file) { dataFile_ = std::move(file); }
    void SetFileLimit(rlim_t files) { fileLimit_ = files; }
    // Arguments added for the next Start on (--recover, ...).
    void SetExtraArgs(std::vector<std::string> args) { extraArgs_ = std::move(args); }

    // Ends the server with `signal` and waits for it; SIGKILL gives it no chance to tidy up.
    void Stop(int signal) {
        if (pid_ <= 0) return;
        ::kill(pid_, signal);
        int status = 0;
        // A server tidying up on a loaded machine may take seconds; only one that hangs takes this long.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "ornamo-db did not stop on signal " << signal;
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        exitStatus_ = status;
        pid_ = -1;
    }

    // Starts it again on the same data (after Stop), on a new port.
    void Start() {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
        // What it says on stderr is kept for the test to read (and shown when it fails to start).
        const std::string log = LogFile();
        std::vector<std::string> args = {ORNAMO_DB_BINARY, "--port",  "0",       "--host",  "127.0.0.1",
                                         "--data",         dataFile_, "--rules", rulesFile_};
        args.insert(args.end(), extraArgs_.begin(), extraArgs_.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        const rlim_t fileLimit = fileLimit_;
        pid_ = ::fork();
        if (pid_ == 0) {
            // The server goes with the test process however that ends (a crash, the
            // runner's time limit), never outliving it.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            if (fileLimit) {
                const rlimit limit{fileLimit, fileLimit};
                if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
            }
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            if (const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600); err >= 0) {
                ::dup2(err, STDERR_FILENO);
                ::close(err);
            }
            ::execve(ORNAMO_DB_BINARY, argv.data(), environ);
            ::_exit(127);
        }
        const int rc = pid_ > 0 ? 0 : -1;
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            throw std::runtime_error("ornamo-db could not be started");
        }
        // The server says where it listens once it is ready.
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[256];
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            line.append(buffer, static_cast<size_t>(n));
        }
        ::close(out[0]);
        const std::string prefix = "listening on ";
        const size_t at = line.find(prefix);
        const size_t end = line.find('\n');
        if (at == std::string::npos || end == std::string::npos) {
            Stop(SIGKILL);
            throw std::runtime_error("ornamo-db did not start: " + line + ReadBytes(LogFile()));
        }
        url_ = line.substr(at + prefix.size(), end - at - prefix.size());
    }

private:
    TempDir dir_{"ornamo-db"};
    std::vector<std::string> extraArgs_;
    std::string rulesFile_;
    std::string dataFile_;
    std::string url_;
    pid_t pid_ = -1;
    int exitStatus_ = 0;
    rlim_t fileLimit_ = 0;

public:
    // waitpid's status of the last stop.
    [[nodiscard]] int ExitStatus() const { return exitStatus_; }
};

// One plain HTTP exchange, outside the game's engine, for checking what a server holds.
struct WireAnswer {
    long status = 0;
    std::string body;
    std::string headers;  // the answer's header lines as they came
};

inline size_t CollectBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Sends one request; `headers` are extra "Name: value" lines.
inline WireAnswer Wire(const std::string& method, const std::string& url, const std::string& body = {},
                       const std::vector<std::string>& headers = {}) {
    WireAnswer answer;
    CURL* curl = curl_easy_init();
    if (!curl) return answer;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);  // a hang only: a loaded machine answers slowly
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CollectBody);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.headers);
    curl_slist* lines = nullptr;
    for (const std::string& h : headers) lines = curl_slist_append(lines, h.c_str());
    if (lines) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, lines);
    if (method == "PUT" || !body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_easy_cleanup(curl);
    curl_slist_free_all(lines);
    return answer;
}

}  // namespace support
