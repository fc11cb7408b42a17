#pragma once
#include <httplib.h>

#include <atomic>
#include <functional>
#include <string>

#include "tests/support/LoopbackServer.h"

namespace support {

// A small HTTP server on a free loopback port, answering with whatever the test
// says, and counting the requests it got.
class FakeHttp {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit FakeHttp(Handler handler) : handler_(std::move(handler)) {}
    FakeHttp(const FakeHttp&) = delete;
    FakeHttp& operator=(const FakeHttp&) = delete;

    [[nodiscard]] std::string Url() const { return server_.Root(); }

    std::atomic<int> requests{0};

private:
    Handler handler_;
    LoopbackServer server_{[this](httplib::Server& s) {
                               auto serve = [this](const httplib::Request& req, httplib::Response& res) {
                                   ++requests;
                                   handler_(req, res);
                               };
                               s.Get(".*", serve);
                               s.Put(".*", serve);
                               s.Post(".*", serve);
                           },
                           LoopbackServer::Connections::KeptAlive};
};

}  // namespace support
