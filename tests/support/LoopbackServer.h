#pragma once
#include <httplib.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace support {

// An HTTP server on a free port of 127.0.0.1, serving on a thread of its own from
// construction until destruction. `routes` sets up its handlers before it listens.
// A class whose handlers use its other members holds this as its last member, so that
// it stops before anything they use goes.
class LoopbackServer {
public:
    enum class Connections {
        OnePerRequest,  // stopping never waits for an idle keep-alive client
        KeptAlive,      // as httplib keeps them by default
    };

    explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes,
                            Connections connections = Connections::OnePerRequest) {
        routes(server_);
        if (connections == Connections::OnePerRequest) server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("the loopback server could not listen");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // The socket listens already: requests wait in its queue until the loop runs.
        for (int i = 0; i < 1000 && !server_.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    [[nodiscard]] int Port() const { return port_; }
    // "http://127.0.0.1:PORT", without a slash at the end.
    [[nodiscard]] std::string Root() const { return "http://127.0.0.1:" + std::to_string(port_); }
    [[nodiscard]] std::string Url(const std::string& path) const { return Root() + path; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace support
