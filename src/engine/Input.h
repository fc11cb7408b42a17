#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/Math.h"

namespace engine {

// The keys the game reads.
enum class Key { Left, Right, Up, Down, A, D, S, W, Space, Escape, Count };
[[nodiscard]] std::optional<Key> KeyFromName(std::string_view name);

// Key state with edges. Events are applied between frames; edges last one frame.
// A key may be held by several sources at once (the keyboard, each gamepad):
// it goes down when the first takes it and up when the last lets go.
class Input {
public:
    using Source = uint32_t;  // one bit per source
    static constexpr Source KEYBOARD = 1;

    [[nodiscard]] bool GetKey(Key k) const { return held_[Index(k)] != 0; }
    [[nodiscard]] bool GetKeyDown(Key k) const { return down_[Index(k)]; }
    [[nodiscard]] bool GetKeyUp(Key k) const { return up_[Index(k)]; }
    // The source whose press (or release) made this frame's edge of the key; 0 when none.
    [[nodiscard]] Source DownSource(Key k) const { return down_[Index(k)] ? downSource_[Index(k)] : 0; }
    [[nodiscard]] Source UpSource(Key k) const { return up_[Index(k)] ? upSource_[Index(k)] : 0; }

    // Called by back ends and the script runner.
    // Clears the edges the frame has read; a release held back from a tap
    // within one frame takes effect now, so the next frame sees it.
    void BeginFrame() {
        down_.fill(false);
        up_.fill(false);
        wheel_ = 0.0f;
        for (size_t i = 0; i < COUNT; ++i)
            if (releaseLater_[i]) {
                const Source before = held_[i];
                held_[i] &= ~releaseLater_[i];
                releaseLater_[i] = 0;
                if (before && !held_[i]) {
                    up_[i] = true;
                    upSource_[i] = before;
                }
            }
    }
    void Press(Key k, Source source = KEYBOARD) {
        if (!held_[Index(k)]) {
            down_[Index(k)] = true;
            downSource_[Index(k)] = source;
        }
        held_[Index(k)] |= source;
        releaseLater_[Index(k)] &= ~source;
    }
    void Release(Key k, Source source = KEYBOARD) {
        if (!(held_[Index(k)] & source)) return;
        // Pressed since the last frame read the keys: let one frame see it held.
        if (down_[Index(k)]) {
            releaseLater_[Index(k)] |= source;
            return;
        }
        const Source before = held_[Index(k)];
        held_[Index(k)] &= ~source;
        if (before && !held_[Index(k)]) {
            up_[Index(k)] = true;
            upSource_[Index(k)] = source;
        }
    }
    // Every source lets go of every key.
    void ReleaseAll() {
        for (size_t i = 0; i < held_.size(); ++i)
            if (held_[i]) Release(static_cast<Key>(i), held_[i]);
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
    std::array<Source, COUNT> held_{};
    std::array<bool, COUNT> down_{};
    std::array<bool, COUNT> up_{};
    std::array<Source, COUNT> releaseLater_{};  // sources whose release waits a frame
    std::array<Source, COUNT> downSource_{};
    std::array<Source, COUNT> upSource_{};
    Vec2 pointer_;
    bool pointerHeld_ = false;
    float wheel_ = 0.0f;
};

}  // namespace engine
