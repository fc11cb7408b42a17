#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

// Where the window was when the game last closed: its windowed rectangle
// (kept while fullscreen, so that leaving fullscreen restores it) and
// whether it was fullscreen. Kept in the data folder as a small JSON file.
struct WindowPlacement {
    static constexpr int MIN_WIDTH = 180;
    static constexpr int MIN_HEIGHT = 320;
    static constexpr int MAX_SIDE = 8192;
    // Positions as far out as this are junk, not a display arrangement.
    static constexpr int MAX_COORDINATE = 65536;

    int x = 0, y = 0;
    int width = 0, height = 0;
    bool fullscreen = false;

    [[nodiscard]] bool operator==(const WindowPlacement&) const = default;
};

struct DisplayArea {
    int x = 0, y = 0, width = 0, height = 0;
};

// The file's text to a placement; nothing when it is not one (bad JSON, a
// missing or out-of-range field).
[[nodiscard]] std::optional<WindowPlacement> ParseWindowPlacement(std::string_view text);
[[nodiscard]] std::string FormatWindowPlacement(const WindowPlacement& placement);

// Nothing when the file is missing or unusable (a warning says which).
[[nodiscard]] std::optional<WindowPlacement> LoadWindowPlacement(const std::string& path);
// Written whole or not at all; false (and a warning) on failure.
bool SaveWindowPlacement(const std::string& path, const WindowPlacement& placement);

// The display whose area holds the window's top edge, where it is grabbed to
// be moved, by at least a handle's width; -1 when none does (a display that
// was unplugged or rearranged since).
[[nodiscard]] int DisplayHoldingTitle(const WindowPlacement& placement, const std::vector<DisplayArea>& displays);

}  // namespace engine

namespace engine {

// How the window opens: at a position (left to the system only when no
// display is known), at a size, windowed or fullscreen.
struct WindowOpening {
    std::optional<std::pair<int, int>> position;
    bool centred = false;  // not where it was remembered
    int display = 0;       // the display it opens on; for centring
    int width = 0, height = 0;
    bool fullscreen = false;
};

// The remembered placement where it still fits today's displays, else the
// configured size centred on the first display; the window, title bar and
// all, never exceeds the display it opens on. The `fullscreen` setting starts fullscreen either way.
[[nodiscard]] WindowOpening ChooseWindowOpening(int width, int height, bool fullscreenSetting,
                                                const std::optional<WindowPlacement>& remembered,
                                                const std::vector<DisplayArea>& displays);

}  // namespace engine
