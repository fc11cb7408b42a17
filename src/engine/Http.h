#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

// One HTTP exchange. The caller fills the request half, hands it to Http::Send,
// and reads the answer half once `done` is set (on the main thread, in the
// routine step of a frame).
struct HttpRequest {
    enum class Method { GET, PUT, POST };
    Method method = Method::GET;
    std::string url;
    std::string body;                  // PUT and POST body
    std::vector<std::string> headers;  // "Name: value"

    bool done = false;
    long status = 0;       // HTTP status; 0 when no answer came
    std::string response;  // answer body
    std::string error;     // transport error text; empty on an answer
    std::string redirect;  // where a redirect answer points (redirects are never followed here)
    [[nodiscard]] bool Succeeded() const { return done && error.empty() && status >= 200 && status < 300; }
};

// Moves requests over the wire. Poll() runs once a frame on the main thread and
// marks finished requests done. Several requests may be in flight at once.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual void Start(std::shared_ptr<HttpRequest> request) = 0;
    virtual void Poll() = 0;
    [[nodiscard]] virtual size_t InFlight() const = 0;
    // Answers made up in the same process, due at the next Poll: nothing to wait for.
    [[nodiscard]] virtual bool Simulated() const { return false; }
};

// A transport for tests: answers come from a handler the test supplies, one
// frame (one Poll) after the request starts, or never when the handler says so.
class ScriptedTransport : public HttpTransport {
public:
    struct Answer {
        long status = 200;
        std::string body;
        std::string error;   // non-empty: a transport failure
        bool never = false;  // the request hangs forever
    };
    using Handler = std::function<Answer(const HttpRequest&)>;

    explicit ScriptedTransport(Handler handler) : handler_(std::move(handler)) {}
    void Start(std::shared_ptr<HttpRequest> request) override;
    void Poll() override;
    [[nodiscard]] size_t InFlight() const override { return pending_.size(); }
    [[nodiscard]] bool Simulated() const override { return true; }
    // Every request started so far, in order.
    [[nodiscard]] const std::vector<std::shared_ptr<HttpRequest>>& Log() const { return log_; }

private:
    Handler handler_;
    std::vector<std::shared_ptr<HttpRequest>> pending_;  // the first hung_ of them never get an answer
    std::vector<std::shared_ptr<HttpRequest>> log_;
    size_t hung_ = 0;
};

}  // namespace engine
