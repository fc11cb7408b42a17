#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "engine/Input.h"

typedef union SDL_Event SDL_Event;
struct _SDL_GameController;

namespace platform {

// Gamepads through SDL's game controller interface, played as the keyboard
// is: the d-pad and left stick hold Left, Right and Down (so a held direction
// repeats as a held arrow key does), A is Up (turn), B and the right shoulder
// are Space (hard drop), Start is Escape (pause). Each pad is a source of its
// own in the key state, so a pad letting go never releases a key the
// keyboard or another pad still holds. Pads come and go while the game runs.
class SdlGamepads {
public:
    // Left stick: a direction is held beyond PRESS and let go below RELEASE,
    // so a stick resting near the edge does not flicker.
    static constexpr int STICK_PRESS = 16000;
    static constexpr int STICK_RELEASE = 10000;

    SdlGamepads();
    ~SdlGamepads();
    SdlGamepads(const SdlGamepads&) = delete;
    SdlGamepads& operator=(const SdlGamepads&) = delete;

    // Applies a controller event (device added or removed, button, axis) to
    // `input`; false for any other event.
    bool Handle(const SDL_Event& event, engine::Input& input);
    [[nodiscard]] size_t Connected() const { return pads_.size(); }

private:
    enum class Stick { Left, Right, Down, Count };
    static constexpr size_t KEYS = static_cast<size_t>(engine::Key::Count);
    struct ControllerCloser {
        void operator()(_SDL_GameController* c) const;
    };
    struct Pad {
        std::unique_ptr<_SDL_GameController, ControllerCloser> controller;  // null for a pad we did not open
        engine::Input::Source source = 0;
        std::array<uint8_t, KEYS> holds{};  // how many of the pad's controls hold each key
        std::array<bool, 32> buttons{};
        std::array<bool, static_cast<size_t>(Stick::Count)> stick{};
    };

    Pad* PadFor(int32_t instance);
    void Hold(Pad& pad, engine::Key key, bool held, engine::Input& input);
    void SetStick(Pad& pad, Stick which, bool held, engine::Input& input);
    void Remove(int32_t instance, engine::Input& input);

    std::map<int32_t, Pad> pads_;  // by joystick instance id
    uint32_t sourcesInUse_ = engine::Input::KEYBOARD;
};

}  // namespace platform
