#include "engine/headless/HeadlessPlatform.h"

#include <chrono>
#include <thread>

#include "engine/Http.h"
#include "engine/Screenshot.h"

namespace engine {

namespace {

// Simulated time runs frames far faster than any network answers, so a scripted session would
// see answers at whatever frame they happen to land. Here every poll waits until the requests
// in flight are answered: a request started in one frame is answered in the next, run after run.
class SettledTransport final : public HttpTransport {
public:
    explicit SettledTransport(std::unique_ptr<HttpTransport> inner) : inner_(std::move(inner)) {}
    void Start(std::shared_ptr<HttpRequest> request) override { inner_->Start(std::move(request)); }
    void Poll() override {
        inner_->Poll();
        // The transport's own time limit ends every request; this only guards against a stuck one.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (inner_->InFlight() > 0 && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            inner_->Poll();
        }
    }
    [[nodiscard]] size_t InFlight() const override { return inner_->InFlight(); }

private:
    std::unique_ptr<HttpTransport> inner_;
};

}  // namespace

std::unique_ptr<HttpTransport> HeadlessPlatform::MakeTransport() {
    return std::make_unique<SettledTransport>(MakeCurlTransport());
}

bool HeadlessPlatform::Screenshot(Engine& engine, const std::string& path) {
    return RenderToPng(engine, screen_.width, screen_.height, path);
}

}  // namespace engine
