#pragma once
#include <httplib.h>

#include <atomic>
#include <string>

#include "tests/support/DbServer.h"
#include "tests/support/FakeHttp.h"

namespace support {

// Stands in front of a database server on loopback: refuses the first `refusals` writes
// with HTTP 500, as a database that fails would, and passes every other request on.
class RefusingProxy {
public:
    RefusingProxy(std::string target, int refusals)
        : target_(std::move(target)), refusals_(refusals), http_([this](const httplib::Request& req, httplib::Response& res) {
              if (req.method == "PUT" && refused < refusals_) {
                  ++refused;
                  res.status = 500;
                  res.set_content(R"({"error":"the write failed"})", "application/json");
                  return;
              }
              if (req.method == "PUT") ++passedWrites;
              const WireAnswer answer = Wire(req.method, target_ + req.target, req.body);
              res.status = answer.status > 0 ? static_cast<int>(answer.status) : 502;
              res.set_content(answer.body, "application/json");
          }) {}

    [[nodiscard]] std::string Url() const { return http_.Url(); }

    std::atomic<int> refused{0};
    std::atomic<int> passedWrites{0};

private:
    std::string target_;
    int refusals_;
    FakeHttp http_;
};

}  // namespace support
