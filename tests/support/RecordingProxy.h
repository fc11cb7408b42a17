#pragma once
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/DbServer.h"
#include "tests/support/FakeHttp.h"

namespace support {

// Stands in front of the local database server on loopback and notes every request the game
// makes of it (database and identity endpoints alike), passing each one on unchanged. The
// server behind it may change (a restart lands on a new port) while the game keeps its address.
class RecordingProxy {
    // The request's own Content-Type, as a header line for the server behind.
    static std::vector<std::string> ContentType(const httplib::Request& req) {
        if (!req.has_header("Content-Type")) return {};
        return {"Content-Type: " + req.get_header_value("Content-Type")};
    }

public:
    struct Seen {
        std::string method;
        std::string path;  // without the query
        std::string auth;  // the `auth` parameter, decoded; empty when none was sent
        long status = 0;   // what the game was answered
    };

    explicit RecordingProxy(std::string target)
        : target_(std::move(target)), http_([this](const httplib::Request& req, httplib::Response& res) {
              Seen seen{req.method, req.path, req.has_param("auth") ? req.get_param_value("auth") : "", 0};
              if (req.method == "POST" && req.path == "/v1/token" && tokenStatus > 0) {
                  // The token service is down: nothing reaches the server.
                  res.status = tokenStatus;
                  res.set_content(R"({"error":{"code":503,"message":"UNAVAILABLE"}})", "application/json");
              } else if (req.method == "GET" && readStatus > 0) {
                  res.status = readStatus;
                  res.set_content(R"({"error":"unavailable"})", "application/json");
              } else {
                  const WireAnswer answer =
                      Wire(req.method, Target() + req.target, req.body, ContentType(req));
                  res.status = answer.status > 0 ? static_cast<int>(answer.status) : 502;
                  res.set_content(answer.body, "application/json");
              }
              seen.status = res.status;
              std::lock_guard lock(mutex_);
              seen_.push_back(std::move(seen));
          }) {}

    [[nodiscard]] std::string Url() const { return http_.Url(); }

    // Passes what follows to another server.
    void Retarget(std::string target) {
        std::lock_guard lock(mutex_);
        target_ = std::move(target);
    }

    [[nodiscard]] std::vector<Seen> Requests() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    void Forget() {
        std::lock_guard lock(mutex_);
        seen_.clear();
    }
    // How many requests of `method` went to `path`; a path ending in "/" counts everything under it.
    [[nodiscard]] int Count(const std::string& method, const std::string& path) {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const Seen& s : seen_)
            if (s.method == method && (path.back() == '/' ? s.path.rfind(path, 0) == 0 : s.path == path)) ++n;
        return n;
    }

    // When above 0, every refresh of an ID token is answered with this status.
    std::atomic<int> tokenStatus{0};
    // When above 0, every read (GET) is answered with this status.
    std::atomic<int> readStatus{0};

private:
    std::string Target() {
        std::lock_guard lock(mutex_);
        return target_;
    }

    std::mutex mutex_;
    std::string target_;
    std::vector<Seen> seen_;
    FakeHttp http_;
};

}  // namespace support
