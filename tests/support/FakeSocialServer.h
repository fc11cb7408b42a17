/*
 * Answers device login, profile and picture requests with fixed JSON and redirects, steered by
 * public fields that a test sets before the requests that read them. A login request hands out the
 * codes, status polls stay pending for a set number of times and then give the chosen outcome, and
 * a confirmed one returns the token that "/me" asks for. Handlers run on the server's threads
 * while the test runs on its own, so the request list and the poll count are shared under one
 * mutex. Each handler records its request before it answers.
 */
#pragma once
#include <httplib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/LoopbackServer.h"

namespace support {

// A small stand-in for the social network's HTTP interface on 127.0.0.1: device login,
// "/me", and pictures that answer with a redirect to the image.
class FakeSocialServer {
public:
    enum class Outcome { Confirm, Decline, Expire };
    // One request as Note recorded it; authorization is empty when the header was not sent.
    struct Seen {
        std::string method;
        std::string path;  // with its query
        std::string body;
        std::string authorization;
    };

    // Leaves the server only in the answer to a confirmed poll, so a test can search paths and
    // logs for this text to find a leak.
    static constexpr const char* TOKEN = "tok-SECRET-7f3a";
    static constexpr const char* CODE = "dev-code-42";
    static constexpr const char* USER_CODE = "KQ7D-R2XM";

    // How the login ends, after `pendingPolls` polls that are still waiting.
    Outcome outcome = Outcome::Confirm;
    // With 0 the first poll already gets the outcome. Polls are counted over the server's whole
    // life, and a second login does not start the count again.
    int pendingPolls = 1;
    int interval = 1;
    int expiresIn = 600;
    std::string userId = "1001";
    std::string userName = "Ada";
    // Pictures by user id; any other id answers 404.
    std::map<std::string, std::string> pictures;

    FakeSocialServer() = default;
    FakeSocialServer(const FakeSocialServer&) = delete;
    FakeSocialServer& operator=(const FakeSocialServer&) = delete;

    [[nodiscard]] std::string Root() const { return server_.Root(); }
    // Returns a copy made under the lock, so the caller can walk it while more requests arrive.
    [[nodiscard]] std::vector<Seen> Requests() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    [[nodiscard]] int Polls() {
        std::lock_guard lock(mutex_);
        return polls_;
    }

private:
    // Runs while server_ is being constructed, before it listens. httplib takes the first route
    // that matches, in the order they are added here.
    void Routes(httplib::Server& server) {
        server.Post("/device/login", [this](const httplib::Request& req, httplib::Response& res) {
            Note(req);
            Reply(res, 200,
                  std::string("{\"code\":\"") + CODE + "\",\"user_code\":\"" + USER_CODE +
                      "\",\"verification_uri\":\"https://social.example/device\",\"expires_in\":" +
                      std::to_string(expiresIn) + ",\"interval\":" + std::to_string(interval) + "}");
        });
        server.Post("/device/login_status", [this](const httplib::Request& req, httplib::Response& res) {
            Note(req);
            // Note locks the same mutex, which is not recursive, so it must have returned before
            // this lock is taken.
            std::lock_guard lock(mutex_);
            // Compares the count before this poll: with pendingPolls at 2, counts 0 and 1 are
            // pending, and the third poll goes on to the outcome.
            if (polls_++ < pendingPolls)
                return Reply(res, 400,
                             "{\"error\":{\"message\":\"authorization pending\",\"code\":31,"
                             "\"error_subcode\":1349174}}");
            switch (outcome) {
                case Outcome::Confirm:
                    return Reply(res, 200, std::string("{\"access_token\":\"") + TOKEN + "\",\"expires_in\":5183944}");
                case Outcome::Decline:
                    return Reply(res, 400,
                                 "{\"error\":{\"message\":\"The user declined to authorize this device "
                                 "login request for the app.\",\"code\":31,\"error_subcode\":1349175}}");
                case Outcome::Expire:
                    return Reply(res, 400,
                                 "{\"error\":{\"message\":\"This device login code has expired; ask for a "
                                 "new one and try again.\",\"code\":463,\"error_subcode\":1349152}}");
            }
        });
        server.Get("/me", [this](const httplib::Request& req, httplib::Response& res) {
            Note(req);
            if (req.get_header_value("Authorization") != std::string("Bearer ") + TOKEN)
                return Reply(res, 400, "{\"error\":{\"message\":\"An active access token is required.\"}}");
            // The id and name go into the JSON as they are, so a test must not give them quotes or
            // backslashes.
            Reply(res, 200, "{\"id\":\"" + userId + "\",\"name\":\"" + userName + "\"}");
        });
        // Hostile redirects for the tests of the redirect rules (before the general picture route).
        server.Get("/loop/picture", [this](const httplib::Request& req, httplib::Response& res) {
            Note(req);
            res.status = 302;
            // Url is called when a request comes in, as the port is not yet bound when the routes
            // are set up.
            res.set_header("Location", server_.Url("/loop/picture"));
        });
        server.Get("/away/picture", [this](const httplib::Request& req, httplib::Response& res) {
            Note(req);
            res.status = 302;
            // Plain http to a host that is not loopback, which the client must refuse. Names under
            // .invalid are reserved and belong to no real host.
            res.set_header("Location", "http://example.invalid/picture.png");
        });
        // Redirects any id without looking for its picture or a token; the 404 comes from the
        // image route. "/2002/picture?type=square" leads to "/img/2002.png", without the query.
        server.Get(R"(/([^/]+)/picture)", [this](const httplib::Request& req, httplib::Response& res) {
            Note(req);
            res.status = 302;
            res.set_header("Location", server_.Url("/img/" + req.matches[1].str() + ".png"));
        });
        server.Get(R"(/img/([^/]+)\.png)", [this](const httplib::Request& req, httplib::Response& res) {
            Note(req);
            std::lock_guard lock(mutex_);
            auto it = pictures.find(req.matches[1].str());
            if (it == pictures.end()) {
                res.status = 404;
                return;
            }
            res.status = 200;
            res.set_content(it->second, "image/png");
        });
    }
    static void Reply(httplib::Response& res, int status, const std::string& json) {
        res.status = status;
        res.set_content(json, "application/json");
    }
    // Puts the query back, since req.path comes without it. httplib keeps the parameters decoded
    // and sorted by key, so "type=square&height=128" is recorded as "height=128&type=square".
    void Note(const httplib::Request& req) {
        std::string target = req.path;
        if (!req.params.empty()) {
            target += '?';
            bool first = true;
            for (const auto& [k, v] : req.params) {
                target += (first ? "" : "&") + k + "=" + v;
                first = false;
            }
        }
        // Taken only for the append, once the path is complete.
        std::lock_guard lock(mutex_);
        seen_.push_back({req.method, target, req.body, req.get_header_value("Authorization")});
    }

    // Guards seen_ and polls_, which the handlers change and the test reads.
    std::mutex mutex_;
    std::vector<Seen> seen_;
    int polls_ = 0;
    // Its constructor calls Routes and starts serving, so the members the handlers use must
    // already exist by then.
    LoopbackServer server_{[this](httplib::Server& server) { Routes(server); }};  // last: it stops first
};

}  // namespace support
