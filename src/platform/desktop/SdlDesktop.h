#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "engine/WindowPlacement.h"
#include "platform/desktop/SdlGamepads.h"

struct SDL_Window;
struct SDL_Cursor;
typedef union SDL_Event SDL_Event;

namespace engine {
class Engine;
class Input;
}  // namespace engine

namespace platform {


// What a desktop (and a phone) expects of a game window beyond drawing:
// it tells the engine when the player is away (focus lost, minimized,
// hidden, sent to the background), toggles a borderless fullscreen with F11
// and Alt+Enter, remembers its placement in the data folder, plays gamepads,
// and shows the hand cursor over a button that can be pressed.
class SdlDesktop {
public:
    // `placementFile`: where the placement is kept; empty keeps none.
    // `position`: where the window was asked to open, if anywhere.
    SdlDesktop(SDL_Window* window, std::string placementFile, std::optional<std::pair<int, int>> position);
    ~SdlDesktop();
    SdlDesktop(const SdlDesktop&) = delete;
    SdlDesktop& operator=(const SdlDesktop&) = delete;

    // The placement remembered from the last run and fitted to today's
    // displays; call before the window exists (SDL's video must be up).
    [[nodiscard]] static engine::WindowOpening Opening(const std::string& placementFile, int width, int height,
                                               bool fullscreenSetting);

    // Handles the events this layer owns; true when the event needs nothing more.
    bool Handle(const SDL_Event& event, engine::Engine& engine, engine::Input& input);
    // After the frame's events: the hover under a resting mouse (a panel may
    // have opened under it) and the cursor that goes with it.
    void AfterEvents(engine::Engine& engine);

    void ToggleFullscreen();
    [[nodiscard]] bool Fullscreen() const;
    // Stores where the window is now; called as the window closes.
    void SavePlacement();

private:
    void NoteWindowed();
    void NoteFrame();

    SDL_Window* window_;
    std::string placementFile_;
    engine::WindowPlacement windowed_;                  // the last windowed rectangle
    std::optional<std::pair<int, int>> asked_;  // where the window was asked to open, until it is known where it went
    uint32_t askedAt_ = 0;
    std::pair<int, int> frameOffset_{0, 0};  // where the window manager put it, from where it was asked
    SdlGamepads gamepads_;
    SDL_Cursor* hand_ = nullptr;
    SDL_Cursor* arrow_ = nullptr;
    bool handShown_ = false;
    bool mouseIsReal_ = false;  // a touch moves SDL's mouse too, but must not hover
    // The player is here when all of these hold.
    bool focused_ = true, shown_ = true, restored_ = true, foreground_ = true;
};

}  // namespace platform
