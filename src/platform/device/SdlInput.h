#pragma once
// SDL's keys, mouse and fingers as the engine's input, for every platform with a real
// window or canvas (the desktop and the browser).
#include <SDL.h>

#include <optional>

#include "engine/Input.h"

namespace engine {
class Engine;
}  // namespace engine

namespace platform {


// The game's key for an SDL key, if it has one (a phone's back key is Escape).
[[nodiscard]] std::optional<engine::Key> MapKey(SDL_Keycode k);

// Fingers are pointers 1 and up; 0 is the mouse.
[[nodiscard]] int FingerPointer(SDL_FingerID finger);

// Window coordinates to drawing coordinates: the mouse reports window points, a finger a
// share of the drawing's size.
struct PointerScale {
    float x = 1.0f, y = 1.0f;  // drawn pixels per window point
    int width = 1, height = 1;  // the drawing's size in pixels
};

// The scale of `window` drawn by `renderer` now.
[[nodiscard]] PointerScale ScaleOf(SDL_Window* window, SDL_Renderer* renderer);

// Hands a key, mouse button, wheel or finger event to the input and the engine's pointers;
// false for any other event. Key repeats are left out; a mouse that SDL made up from a touch
// is left to the finger's own events. Every finger is a pointer of its own, so two thumbs
// can hold two controls at once.
bool TranslateInput(const SDL_Event& e, const PointerScale& scale, engine::Engine& engine, engine::Input& input);

// The wall clock in seconds since the epoch, moved by the local time zone's offset.
[[nodiscard]] double LocalClockNow();

}  // namespace platform
