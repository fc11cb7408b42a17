#pragma once
#include "engine/Coroutine.h"
#include <cstdint>
#include <memory>

namespace engine {

struct HttpRequest;

// A timed routine: a C++20 coroutine that a behaviour runs with StartRoutine.
// Write routines as member functions or free functions that take their
// arguments by value; never as capturing lambdas, whose captures would not
// live in the coroutine frame.
class Routine {
public:
    enum class WaitKind { None, Seconds, Frame, Http };

    struct promise_type {
        WaitKind wait = WaitKind::None;
        double until = 0.0;  // scaled time at which a Seconds wait ends
        uint64_t frame = 0;  // frame in which the wait began
        std::shared_ptr<HttpRequest> request;
        bool killed = false;  // ends at the next sweep, never resumed again

        Routine get_return_object() { return Routine(coro::coroutine_handle<promise_type>::from_promise(*this)); }
        coro::suspend_always initial_suspend() noexcept { return {}; }
        coro::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept;
    };
    using Handle = coro::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    Routine(Routine&& o) noexcept : handle_(o.handle_) { o.handle_ = {}; }
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (handle_) handle_.destroy();
            handle_ = o.handle_;
            o.handle_ = {};
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() {
        if (handle_) handle_.destroy();
    }

    // Hands the coroutine over to the scheduler.
    Handle Release() {
        Handle h = handle_;
        handle_ = {};
        return h;
    }

private:
    Handle handle_;
};

// co_await WaitForSeconds(s): waits s seconds of scaled game time. A time scale
// of 0 holds the wait. Even a wait of 0 ends no earlier than the next frame.
struct WaitForSeconds {
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept;
    void await_resume() const noexcept {}
};

// co_await NextFrame(): resumes in the routine step of the next frame.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept;
    void await_resume() const noexcept {}
};

// co_await WaitForAnswer(request): resumes once the request is done.
struct WaitForAnswer {
    // A constructor, not aggregate initialisation: GCC 12 destroys the member of
    // a braced temporary awaitable twice, which releases the request once too often.
    explicit WaitForAnswer(std::shared_ptr<HttpRequest> r) : request(std::move(r)) {}
    std::shared_ptr<HttpRequest> request;
    bool await_ready() const noexcept;
    void await_suspend(Routine::Handle h) const noexcept;
    void await_resume() const noexcept {}
};

}  // namespace engine
