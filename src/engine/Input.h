#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "engine/Math.h"

namespace engine {

// The keys the game reads.
enum class Key { Left, Right, Up, Down, A, D, S, W, Space, Escape, Count };
[[nodiscard]] std::optional<Key> KeyFromName(std::string_view name);

// Key state with edges. Events are applied between frames; edges last one frame.
class Input {
public:
    [[nodiscard]] bool GetKey(Key k) const { return held_[Index(k)]; }
    [[nodiscard]] bool GetKeyDown(Key k) const { return down_[Index(k)]; }
    [[nodiscard]] bool GetKeyUp(Key k) const { return up_[Index(k)]; }

    // Called by back ends and the script runner.
    void BeginFrame() {
        down_.fill(false);
        up_.fill(false);
    }
    void Press(Key k) {
        if (!held_[Index(k)]) down_[Index(k)] = true;
        held_[Index(k)] = true;
    }
    void Release(Key k) {
        if (held_[Index(k)]) up_[Index(k)] = true;
        held_[Index(k)] = false;
    }
    void ReleaseAll() {
        for (size_t i = 0; i < held_.size(); ++i)
            if (held_[i]) Release(static_cast<Key>(i));
    }

private:
    static constexpr size_t Index(Key k) { return static_cast<size_t>(k); }
    static constexpr size_t COUNT = static_cast<size_t>(Key::Count);
    std::array<bool, COUNT> held_{};
    std::array<bool, COUNT> down_{};
    std::array<bool, COUNT> up_{};
};

}  // namespace engine
