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
        wheel_ = 0.0f;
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

    // The pointer (mouse or the last finger) in screen pixels, y down, for dragging; buttons
    // get their presses through the engine. Wheel: steps turned this frame, away from the player positive.
    [[nodiscard]] Vec2 PointerPosition() const { return pointer_; }
    [[nodiscard]] bool PointerHeld() const { return pointerHeld_; }
    [[nodiscard]] float Wheel() const { return wheel_; }
    void MovePointer(Vec2 screen) { pointer_ = screen; }
    void HoldPointer(bool held, Vec2 screen) {
        pointerHeld_ = held;
        pointer_ = screen;
    }
    void Scroll(float steps) { wheel_ += steps; }

private:
    static constexpr size_t Index(Key k) { return static_cast<size_t>(k); }
    static constexpr size_t COUNT = static_cast<size_t>(Key::Count);
    std::array<bool, COUNT> held_{};
    std::array<bool, COUNT> down_{};
    std::array<bool, COUNT> up_{};
    Vec2 pointer_;
    bool pointerHeld_ = false;
    float wheel_ = 0.0f;
};

}  // namespace engine
