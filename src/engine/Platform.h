#pragma once
#include <functional>
#include <memory>
#include <string>

#include "engine/Math.h"

namespace engine {

class Engine;
class Input;
class AudioOutput;
class HttpTransport;
class Prefs;

struct ScreenSize {
    int width = 0;
    int height = 0;
};

// What differs between the window and the headless run.
class Platform {
public:
    virtual ~Platform() = default;

    // The time source: monotonic seconds since the platform started.
    [[nodiscard]] virtual double Now() const = 0;
    // The wall clock (seconds since 1970-01-01 00:00:00 local time) at Now() == 0.
    [[nodiscard]] virtual double WallClockOrigin() const = 0;

    // Applies pending window and input events. Pointer presses and releases are
    // handed to the engine (Engine::PointerDown/PointerUp) in screen pixels.
    // Returns false when the player asked to quit.
    virtual bool PollEvents(Engine& engine, Input& input) = 0;
    // Draws the scene and shows it.
    virtual void Present(Engine& engine) = 0;
    // Sleeps (or, simulated, advances time) until the next frame is due.
    virtual void WaitForNextFrame(int targetFrameRate) = 0;
    // For a platform whose host calls the frames (a browser page, which paints
    // when the display is ready and must never be held up): takes `frame`,
    // calls it once per frame until it returns false, and returns true, perhaps
    // never. False: the caller runs the frames in a loop of its own.
    virtual bool DriveFrames(std::function<bool()> frame) {
        (void)frame;
        return false;
    }

    [[nodiscard]] virtual ScreenSize Screen() const = 0;
    [[nodiscard]] virtual AudioOutput& Audio() = 0;
    virtual std::unique_ptr<HttpTransport> MakeTransport() = 0;
    // Opens an address in the system's browser or store; false when that failed.
    virtual bool OpenAddress(const std::string& address) = 0;
    [[nodiscard]] virtual bool NetworkReachable() const = 0;
    [[nodiscard]] virtual bool IsHeadless() const = 0;
    // Screen pixels per point, the unit a finger's size is given in (a CSS pixel in a browser,
    // a density-independent pixel on a phone; a desktop's own scale, 1 unless high-density).
    [[nodiscard]] virtual float PixelsPerPoint() const { return 1.0f; }
    // Whether the program can end itself. A browser page cannot: the browser closes it.
    [[nodiscard]] virtual bool CanQuit() const { return true; }
    // Writes the current picture to a PNG file; false on failure.
    virtual bool Screenshot(Engine& engine, const std::string& path) = 0;
};

}  // namespace engine
