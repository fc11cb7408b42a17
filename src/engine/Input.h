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
    // Clears the edges the frame has read; a release held back from a tap
    // within one frame takes effect now, so the next frame sees it.
    void BeginFrame() {
        down_.fill(false);
        up_.fill(false);
        for (size_t i = 0; i < COUNT; ++i)
            if (releaseLater_[i]) {
                releaseLater_[i] = false;
                held_[i] = false;
                up_[i] = true;
            }
    }
    void Press(Key k) {
        if (!held_[Index(k)]) down_[Index(k)] = true;
        held_[Index(k)] = true;
        releaseLater_[Index(k)] = false;
    }
    void Release(Key k) {
        if (!held_[Index(k)]) return;
        // Pressed since the last frame read the keys: let one frame see it held.
        if (down_[Index(k)]) {
            releaseLater_[Index(k)] = true;
            return;
        }
        up_[Index(k)] = true;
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
    std::array<bool, COUNT> releaseLater_{};
};

}  // namespace engine
