// A headless session against a real server on loopback prints the same dumps
// every time: each answer arrives in the frame after its request, however
// long the server takes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/Dump.h"
#include "engine/Engine.h"
#include "engine/Http.h"
#include "engine/Routine.h"
#include "platform/headless/Script.h"
#include "tests/support/World.h"

namespace {

// Answers every GET with its own path, after a random pause of up to 30 ms.
class SlowServer {
public:
    // Binds to loopback with sin_port left at zero, so the kernel picks a free port and parallel
    // test runs don't collide. Throws if the socket can't be bound or can't listen.
    SlowServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0)
            throw std::runtime_error("the test server could not listen");
        // Reads back the port the kernel chose; Url builds its addresses from it.
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, because Run polls fd_ at once and needs a listening socket.
        thread_ = std::thread([this] { Run(); });
    }
    // The order matters: Run uses fd_ until it sees stop_ and leaves its loop, so the socket is
    // closed after the join.
    ~SlowServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    [[nodiscard]] std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    // Serves one connection at a time; others wait in the listen backlog. The generator is seeded
    // afresh in each run, so two sessions meet different pauses and can't agree by repeating the
    // same timing.
    void Run() {
        std::mt19937 pauses(std::random_device{}());
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 10 ms timeout brings the loop back to look at stop_ when nobody connects.
            if (::poll(&p, 1, 10) <= 0) continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::string in;
            char buf[4096];
            // A request may arrive in several pieces; the blank line ends its headers, and a GET
            // has no body to wait for.
            while (in.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(c, buf, sizeof buf, 0);
                if (got <= 0) break;
                in.append(buf, static_cast<size_t>(got));
            }
            // The path lies between the first two spaces: "GET /r6 HTTP/1.1" gives start 4 and the
            // path "/r6".
            const auto start = in.find(' ') + 1;
            const std::string path = in.substr(start, in.find(' ', start) - start);
            std::this_thread::sleep_for(std::chrono::milliseconds(pauses() % 30));
            const std::string out = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(path.size()) +
                                    "\r\nConnection: close\r\n\r\n" + path;
            ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }
    int fd_ = -1;
    int port_ = 0;
    // Written by the destructor's thread and read by the server's, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Asks the server something every few frames, both through a routine and by
// reading the request's state in Update, and dumps when each answer came.
class Asker final : public engine::Behaviour {
public:
    // The server is not owned and must outlive the component.
    explicit Asker(const SlowServer* server) : server_(server) {}
    void Dump(nlohmann::json& out) const override { out["answers"] = log_; }

protected:
    // A finished answer is logged before anything new is sent, which frees polled_ for the next
    // request. If frame 6 sends /p6, frame 7 logs "update /p6 seen@7".
    void Update() override {
        engine::Engine& e = engine::Engine::Get();
        const uint64_t frame = e.FrameCount();
        if (polled_ && polled_->done) {
            log_.push_back("update " + polled_->response + " seen@" + std::to_string(frame));
            polled_.reset();
        }
        if (frame % 5 != 1) return;
        StartRoutine(Ask(server_->Url("/r" + std::to_string(frame)), frame));
        if (!polled_) {
            polled_ = std::make_shared<engine::HttpRequest>();
            polled_->url = server_->Url("/p" + std::to_string(frame));
            e.Send(polled_);
        }
    }

private:
    // Both parameters are taken by value, since the coroutine outlives the call in Update that
    // starts it.
    engine::Routine Ask(std::string url, uint64_t sent) {
        auto request = std::make_shared<engine::HttpRequest>();
        request->url = std::move(url);
        engine::Engine::Get().Send(request);
        // The frame count is read after this wait, so it names the frame in which the routine went
        // on.
        co_await engine::WaitForAnswer(request);
        const uint64_t got = engine::Engine::Get().FrameCount();
        log_.push_back("routine " + request->response + " sent@" + std::to_string(sent) + " got@" +
                       std::to_string(got));
    }

    const SlowServer* server_;
    // Null when no polled request is open; Update sends another only then.
    std::shared_ptr<engine::HttpRequest> polled_;
    std::vector<std::string> log_;
};

std::string Session(const SlowServer& server) {
    support::World w;
    w->CreateObject("asker")->AddComponent<Asker>(&server);
    std::istringstream script("frames 12\ndump\nframes 11\ndump\n");
    std::string error;
    const auto steps = platform::ParseScript(script, error, [](std::string_view) { return false; });
    EXPECT_TRUE(steps) << error;
    std::ostringstream out, err;
    EXPECT_EQ(platform::RunScript(*w, *steps, out, err), 0) << err.str();
    return out.str();
}

TEST(HttpDeterminismTest, SessionAgainstALoopbackServerRepeats) {
    SlowServer server;
    const std::string first = Session(server);
    const std::string second = Session(server);
    EXPECT_EQ(first, second);
    // Every answer came in the frame after its request.
    std::istringstream lines(second);
    std::string line, last;
    while (std::getline(lines, line)) last = line;
    const auto dump = nlohmann::json::parse(last);
    // Keeps an empty or nearly empty log from passing the loop below unchecked.
    ASSERT_GE(dump["answers"].size(), 5u);
    for (const auto& entry : dump["answers"]) {
        const std::string text = entry.get<std::string>();
        if (text.rfind("routine", 0) == 0) {
            // stoul stops at the first character that is no digit, so "6 got@7" reads as 6.
            const auto sent = std::stoul(text.substr(text.find("sent@") + 5));
            const auto got = std::stoul(text.substr(text.find("got@") + 4));
            EXPECT_EQ(got, sent + 1) << text;
        } else {
            const auto path = text.substr(text.find("/p") + 2);
            EXPECT_EQ(std::stoul(text.substr(text.find("seen@") + 5)), std::stoul(path) + 1) << text;
        }
    }
}

}  // namespace
