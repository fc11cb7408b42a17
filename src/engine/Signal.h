#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace engine {

// One handler's place in a Signal, for taking it out again.
struct Connection {
    uint64_t id = 0;  // 0: none
    [[nodiscard]] bool Connected() const { return id != 0; }
};

// A list of handlers told of one kind of event, in the order they were connected.
// A handler may connect and disconnect handlers of the signal that calls it, and
// emit it again: one connected while the signal is being emitted is first called by
// the next Emit; one disconnected is not called again, not even later in the same
// Emit. Emitting allocates nothing (a handler connected during an Emit takes its
// place in the list when the outermost Emit ends).
template <class... A>
class Signal {
public:
    using Handler = std::function<void(A...)>;

    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    // An empty handler is not connected (the Connection is none).
    Connection Connect(Handler handler) {
        if (!handler) return {};
        const uint64_t id = ++lastId_;
        (emitting_ > 0 ? pending_ : slots_).push_back(Slot{id, std::move(handler)});
        return {id};
    }

    // Takes the handler out; a Connection of another signal, or one already
    // disconnected, changes nothing.
    void Disconnect(Connection connection) {
        if (connection.id == 0) return;
        const auto same = [&](const Slot& s) { return s.id == connection.id; };
        if (auto it = std::find_if(pending_.begin(), pending_.end(), same); it != pending_.end()) {
            pending_.erase(it);
            return;
        }
        auto it = std::find_if(slots_.begin(), slots_.end(), same);
        if (it == slots_.end()) return;
        if (emitting_ > 0) {
            // The handler may be the one running: it is dropped once the Emit ends.
            it->id = 0;
            dead_ = true;
        } else {
            slots_.erase(it);
        }
    }

    // Calls every connected handler with `args`.
    void Emit(A... args) const {
        ++emitting_;
        struct Done {
            const Signal& signal;
            ~Done() {
                if (--signal.emitting_ == 0) signal.Settle();
            }
        } done{*this};
        // Handlers connected from here on wait in pending_, so slots_ does not move.
        const size_t count = slots_.size();
        for (size_t i = 0; i < count; ++i)
            if (slots_[i].id != 0) slots_[i].handler(args...);
    }

private:
    struct Slot {
        uint64_t id = 0;  // 0: disconnected during an Emit
        Handler handler;
    };

    void Settle() const {
        if (dead_) {
            std::erase_if(slots_, [](const Slot& s) { return s.id == 0; });
            dead_ = false;
        }
        if (!pending_.empty()) {
            for (Slot& s : pending_) slots_.push_back(std::move(s));
            pending_.clear();
        }
    }

    // Mutable so that Emit, which changes no handler, can still settle the
    // changes handlers made while it ran.
    mutable std::vector<Slot> slots_;
    mutable std::vector<Slot> pending_;
    mutable int emitting_ = 0;
    mutable bool dead_ = false;
    uint64_t lastId_ = 0;
};

}  // namespace engine
