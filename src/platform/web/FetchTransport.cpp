/*
 * Runs HTTP requests through the browser's fetch, handing each one to JavaScript and collecting
 * its outcome by polling. Start checks a request, passes it over and files it under the id it gets
 * back. The result fields then stay cleared until Poll finds that id finished, so Poll has to be
 * called repeatedly. Each id is released after its outcome is taken, or by the destructor if the
 * transport goes first.
 */
#include "platform/web/FetchTransport.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/HttpRules.h"
#include "engine/Log.h"

// library_ornamo.js
extern "C" {
// bodyLength is -1 for a GET and 0 for an empty body of another method.
int ornamo_fetch_start(const char* method, const char* url, const char* headers, const char* body, int bodyLength,
                       int timeoutMs, int firstByteMs, int maxBytes);
int ornamo_fetch_done(int id);
int ornamo_fetch_status(int id);
int ornamo_fetch_body_length(int id);
void ornamo_fetch_copy_body(int id, char* into);
void ornamo_fetch_error(int id, char* into, int capacity);
void ornamo_fetch_release(int id);
}

namespace platform {
namespace {

using engine::http::Fail;
using engine::http::HasControlBreak;
using engine::http::HasHeader;
using engine::http::HeaderNamed;
using engine::http::MAX_RESPONSE_BYTES;
using engine::http::MethodName;

// The desktop transport's limits: the answer must begin within this time.
constexpr long FIRST_BYTE_TIMEOUT_SECONDS = 10;


class FetchTransport final : public engine::HttpTransport {
public:
    // The upper bound keeps the milliseconds within an int: 86400 seconds become 86,400,000. A
    // timeout of 0 becomes 1 second.
    explicit FetchTransport(long timeoutSeconds) : timeoutSeconds_(std::clamp(timeoutSeconds, 1L, 86400L)) {}

    ~FetchTransport() override {
        for (auto& [id, request] : inFlight_) {
            ornamo_fetch_release(id);
            Fail(*request, "cancelled");
        }
    }

    void Start(std::shared_ptr<engine::HttpRequest> request) override {
        if (!request) return;
        // Cleared before the checks, so a reused request carries nothing of its last answer when a
        // check fails it.
        request->done = false;
        request->status = 0;
        request->response.clear();
        request->error.clear();
        request->redirect.clear();
        if (HasControlBreak(request->url)) return Fail(*request, "address contains a line break or NUL");
        for (const std::string& header : request->headers)
            if (HasControlBreak(header)) return Fail(*request, "header contains a line break or NUL");
        if (request->body.size() > MAX_RESPONSE_BYTES)
            return Fail(*request, "request body larger than " + std::to_string(MAX_RESPONSE_BYTES) + " bytes");

        std::vector<std::string> lines = request->headers;
        const bool hasBody = request->method != engine::HttpRequest::Method::GET;
        if (hasBody && !HasHeader(lines, "Content-Type"))
            lines.emplace_back(request->method == engine::HttpRequest::Method::PUT
                                   ? "Content-Type: application/json"
                                   : "Content-Type: application/x-www-form-urlencoded");
        std::string joined;
        // One header to a line; the check above for line breaks keeps a header from splitting into
        // two.
        for (const std::string& line : lines) {
            // The browser sets these itself and refuses them from a page.
            if (HeaderNamed(line, "Expect") || HeaderNamed(line, "Content-Length")) continue;
            joined += line;
            joined += '\n';
        }
        const int timeoutMs = static_cast<int>(timeoutSeconds_ * 1000);
        // A 30 second timeout gives the answer 10 seconds to begin; a 5 second one gives it 5.
        const int firstByteMs = static_cast<int>(std::min(timeoutSeconds_, FIRST_BYTE_TIMEOUT_SECONDS) * 1000);
        const int id = ornamo_fetch_start(MethodName(request->method), request->url.c_str(), joined.c_str(),
                                          request->body.data(), hasBody ? static_cast<int>(request->body.size()) : -1,
                                          timeoutMs, firstByteMs, static_cast<int>(MAX_RESPONSE_BYTES));
        // The map shares ownership, so the request outlives a caller that drops its own pointer.
        inFlight_.emplace(id, std::move(request));
    }

    void Poll() override {
        for (auto it = inFlight_.begin(); it != inFlight_.end();) {
            const int id = it->first;
            if (ornamo_fetch_done(id) == 0) {
                ++it;
                continue;
            }
            engine::HttpRequest& request = *it->second;
            const int length = ornamo_fetch_body_length(id);
            // A negative length marks a failure; 0 is an answer with an empty body.
            if (length < 0) {
                char error[256] = {};
                ornamo_fetch_error(id, error, sizeof error);
                Fail(request, error[0] ? error : "the request failed");
            } else {
                // The status is not judged here: a 404 also ends as done, with no error text.
                request.status = ornamo_fetch_status(id);
                request.response.assign(static_cast<size_t>(length), '\0');
                if (length > 0) ornamo_fetch_copy_body(id, request.response.data());
                request.error.clear();
                request.done = true;
            }
            // Released only after the body or error is copied, since both are fetched by id.
            ornamo_fetch_release(id);
            it = inFlight_.erase(it);
        }
    }

    // Counts a finished request too, until Poll has collected it.
    [[nodiscard]] size_t InFlight() const override { return inFlight_.size(); }

private:
    long timeoutSeconds_;
    std::unordered_map<int, std::shared_ptr<engine::HttpRequest>> inFlight_;
};

}  // namespace

std::unique_ptr<engine::HttpTransport> MakeFetchTransport(long timeoutSeconds) {
    return std::make_unique<FetchTransport>(timeoutSeconds);
}

}  // namespace platform
