#include "platform/web/FetchTransport.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/Log.h"

// library_ornamo.js
extern "C" {
int ornamo_fetch_start(const char* method, const char* url, const char* headers, const char* body, int bodyLength,
                       int timeoutMs, int firstByteMs, int maxBytes);
int ornamo_fetch_done(int id);
int ornamo_fetch_status(int id);
int ornamo_fetch_body_length(int id);
void ornamo_fetch_copy_body(int id, char* into);
void ornamo_fetch_error(int id, char* into, int capacity);
void ornamo_fetch_release(int id);
}

namespace engine {
namespace {

// The desktop transport's limits: the answer must begin within this time.
constexpr long FIRST_BYTE_TIMEOUT_SECONDS = 10;
// Far above any leaderboard page or picture; a larger answer is a broken or hostile server.
constexpr int MAX_RESPONSE_BYTES = 8 * 1024 * 1024;

// A NUL would cut the text the browser sees; CR/LF would let a value smuggle extra headers.
bool HasControlBreak(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool HeaderNamed(std::string_view header, std::string_view name) {
    const size_t colon = header.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view key = header.substr(0, colon);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    return std::equal(key.begin(), key.end(), name.begin(), name.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

bool HasHeader(const std::vector<std::string>& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(), [name](const std::string& h) { return HeaderNamed(h, name); });
}

// Addresses may carry credentials in the query; keep those out of the log.
std::string_view LoggableUrl(std::string_view url) { return url.substr(0, url.find('?')); }

const char* MethodName(HttpRequest::Method method) {
    switch (method) {
        case HttpRequest::Method::PUT:
            return "PUT";
        case HttpRequest::Method::POST:
            return "POST";
        default:
            return "GET";
    }
}

void Fail(HttpRequest& request, std::string error) {
    Log::Warning(std::string("HTTP ") + MethodName(request.method) + " " + std::string(LoggableUrl(request.url)) +
                 " failed: " + error);
    request.status = 0;
    request.response.clear();
    request.error = std::move(error);
    request.done = true;
}

class FetchTransport final : public HttpTransport {
public:
    explicit FetchTransport(long timeoutSeconds) : timeoutSeconds_(std::clamp(timeoutSeconds, 1L, 86400L)) {}

    ~FetchTransport() override {
        for (auto& [id, request] : inFlight_) {
            ornamo_fetch_release(id);
            Fail(*request, "cancelled");
        }
    }

    void Start(std::shared_ptr<HttpRequest> request) override {
        if (!request) return;
        request->done = false;
        request->status = 0;
        request->response.clear();
        request->error.clear();
        request->redirect.clear();
        if (HasControlBreak(request->url)) return Fail(*request, "address contains a line break or NUL");
        for (const std::string& header : request->headers)
            if (HasControlBreak(header)) return Fail(*request, "header contains a line break or NUL");
        if (request->body.size() > static_cast<size_t>(MAX_RESPONSE_BYTES))
            return Fail(*request, "request body larger than " + std::to_string(MAX_RESPONSE_BYTES) + " bytes");

        std::vector<std::string> lines = request->headers;
        const bool hasBody = request->method != HttpRequest::Method::GET;
        if (hasBody && !HasHeader(lines, "Content-Type"))
            lines.emplace_back(request->method == HttpRequest::Method::PUT
                                   ? "Content-Type: application/json"
                                   : "Content-Type: application/x-www-form-urlencoded");
        std::string joined;
        for (const std::string& line : lines) {
            // The browser sets these itself and refuses them from a page.
            if (HeaderNamed(line, "Expect") || HeaderNamed(line, "Content-Length")) continue;
            joined += line;
            joined += '\n';
        }
        const int timeoutMs = static_cast<int>(timeoutSeconds_ * 1000);
        const int firstByteMs = static_cast<int>(std::min(timeoutSeconds_, FIRST_BYTE_TIMEOUT_SECONDS) * 1000);
        const int id = ornamo_fetch_start(MethodName(request->method), request->url.c_str(), joined.c_str(),
                                          request->body.data(), hasBody ? static_cast<int>(request->body.size()) : -1,
                                          timeoutMs, firstByteMs, MAX_RESPONSE_BYTES);
        inFlight_.emplace(id, std::move(request));
    }

    void Poll() override {
        for (auto it = inFlight_.begin(); it != inFlight_.end();) {
            const int id = it->first;
            if (ornamo_fetch_done(id) == 0) {
                ++it;
                continue;
            }
            HttpRequest& request = *it->second;
            const int length = ornamo_fetch_body_length(id);
            if (length < 0) {
                char error[256] = {};
                ornamo_fetch_error(id, error, sizeof error);
                Fail(request, error[0] ? error : "the request failed");
            } else {
                request.status = ornamo_fetch_status(id);
                request.response.assign(static_cast<size_t>(length), '\0');
                if (length > 0) ornamo_fetch_copy_body(id, request.response.data());
                request.error.clear();
                request.done = true;
            }
            ornamo_fetch_release(id);
            it = inFlight_.erase(it);
        }
    }

    [[nodiscard]] size_t InFlight() const override { return inFlight_.size(); }

private:
    long timeoutSeconds_;
    std::unordered_map<int, std::shared_ptr<HttpRequest>> inFlight_;
};

}  // namespace

std::unique_ptr<HttpTransport> MakeFetchTransport(long timeoutSeconds) {
    return std::make_unique<FetchTransport>(timeoutSeconds);
}

}  // namespace engine
