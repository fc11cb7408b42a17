#pragma once
// What bounds the work clients can give the server: the memory their request bodies
// hold, and the threads (with their bounded queues) that make the answers that wait.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Server.h"

namespace ornamodb {

// The body memory a request holds: taken once its head tells the length, given back when
// whatever holds the body (the connection, or the job making its answer) is done with it.
class HttpServer::BodyCharge {
public:
    BodyCharge() = default;
    BodyCharge(HttpServer* server, std::string peer, size_t bytes) : server_(server), peer_(std::move(peer)), bytes_(bytes) {}
    BodyCharge(BodyCharge&& other) noexcept { *this = std::move(other); }
    BodyCharge& operator=(BodyCharge&& other) noexcept {
        if (this != &other) {
            Release();
            server_ = std::exchange(other.server_, nullptr);
            peer_ = std::move(other.peer_);
            bytes_ = std::exchange(other.bytes_, 0);
        }
        return *this;
    }
    BodyCharge(const BodyCharge&) = delete;
    BodyCharge& operator=(const BodyCharge&) = delete;
    ~BodyCharge() { Release(); }
    [[nodiscard]] size_t Bytes() const { return bytes_; }
    void Release() {
        if (server_ && bytes_) server_->ReleaseBodies(peer_, bytes_);
        server_ = nullptr;
        bytes_ = 0;
    }

private:
    HttpServer* server_ = nullptr;
    std::string peer_;
    size_t bytes_ = 0;
};

// The threads that make the answers given `later`. Stopped before the loops end, so a
// job never outlives the loop it reports to; jobs not yet started are dropped then.
class HttpServer::Workers {
public:
    Workers(int count, size_t maxQueued) : maxQueued_(maxQueued) {
        for (int i = 0; i < std::max(1, count); ++i) threads_.emplace_back([this] { Work(); });
    }
    ~Workers() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            jobs_.clear();
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    // False (and the job dropped) when as many jobs wait already as may: every thread busy
    // or about to be, and maxQueued more waiting for one. A burst that arrives before the
    // idle threads wake counts only what they cannot take.
    bool Post(std::function<void()>& job) {
        {
            std::lock_guard lock(mutex_);
            if (jobs_.size() + running_ >= threads_.size() + maxQueued_) return false;
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
        return true;
    }

private:
    void Work() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            ++running_;
            lock.unlock();
            job();
            lock.lock();
            --running_;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    size_t maxQueued_;
    size_t running_ = 0;  // jobs being made
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace ornamodb
