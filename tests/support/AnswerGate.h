#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace support {

// Holds a fake server's answers back until the test lets them go: a server that answers
// no request within the client's time limit, however slow the machine, where a sleep of
// a little more than the limit could be outlasted by a client that was kept waiting.
// Open it before the server that holds answers stops (a server's stop waits for its
// handlers); a gate left shut lets go by itself after `MAX_HOLD`, so that no test hangs.
class AnswerGate {
public:
    static constexpr std::chrono::seconds MAX_HOLD{120};

    AnswerGate() = default;
    AnswerGate(const AnswerGate&) = delete;
    AnswerGate& operator=(const AnswerGate&) = delete;
    ~AnswerGate() { Open(); }

    // In a handler: waits until the gate opens.
    void Hold() {
        std::unique_lock lock(mutex_);
        opened_.wait_for(lock, MAX_HOLD, [this] { return open_; });
    }
    void Open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    // Shut again, for the next case.
    void Shut() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

}  // namespace support
