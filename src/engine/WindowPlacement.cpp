#include "engine/WindowPlacement.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

#include "engine/Log.h"

namespace engine {

std::optional<WindowPlacement> ParseWindowPlacement(std::string_view text) {
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    auto whole = [&](const char* key, int lo, int hi) -> std::optional<int> {
        const auto it = j.find(key);
        if (it == j.end() || !it->is_number_integer()) return std::nullopt;
        // Read unsigned ones as such: a huge one must not wrap round into range.
        if (it->is_number_unsigned()) {
            const auto u = it->get<uint64_t>();
            if (u > static_cast<uint64_t>(hi) || static_cast<int64_t>(u) < lo) return std::nullopt;
            return static_cast<int>(u);
        }
        const auto v = it->get<int64_t>();
        if (v < lo || v > hi) return std::nullopt;
        return static_cast<int>(v);
    };
    const auto x = whole("x", -WindowPlacement::MAX_COORDINATE, WindowPlacement::MAX_COORDINATE);
    const auto y = whole("y", -WindowPlacement::MAX_COORDINATE, WindowPlacement::MAX_COORDINATE);
    const auto w = whole("width", WindowPlacement::MIN_WIDTH, WindowPlacement::MAX_SIDE);
    const auto h = whole("height", WindowPlacement::MIN_HEIGHT, WindowPlacement::MAX_SIDE);
    const auto fs = j.find("fullscreen");
    if (!x || !y || !w || !h || fs == j.end() || !fs->is_boolean()) return std::nullopt;
    return WindowPlacement{*x, *y, *w, *h, fs->get<bool>()};
}

std::string FormatWindowPlacement(const WindowPlacement& p) {
    const nlohmann::json j = {
        {"x", p.x}, {"y", p.y}, {"width", p.width}, {"height", p.height}, {"fullscreen", p.fullscreen}};
    return j.dump() + "\n";
}

std::optional<WindowPlacement> LoadWindowPlacement(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;  // the first run
    // A placement is a few dozen bytes; anything much larger is not one.
    constexpr size_t MAX_BYTES = 4096;
    std::string text(MAX_BYTES + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    auto placement = text.size() > MAX_BYTES ? std::nullopt : ParseWindowPlacement(text);
    if (!placement) Log::Warning("the remembered window placement " + path + " is not usable; the window opens anew");
    return placement;
}

bool SaveWindowPlacement(const std::string& path, const WindowPlacement& placement) {
    // Through a temporary file and a rename, so a crash never leaves half a file.
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << FormatWindowPlacement(placement);
        out.flush();
        if (!out) {
            Log::Warning("the window placement could not be written to " + temp);
            std::error_code ec;
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        Log::Warning("the window placement could not be stored in " + path + ": " + ec.message());
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

int DisplayHoldingTitle(const WindowPlacement& p, const std::vector<DisplayArea>& displays) {
    constexpr int HANDLE = 64;       // width of the top edge that must be reachable
    constexpr int TITLE_DEPTH = 32;  // how far below a display's top edge the window's top may still sit
    for (size_t i = 0; i < displays.size(); ++i) {
        const DisplayArea& d = displays[i];
        if (d.width <= 0 || d.height <= 0) continue;
        const int64_t left = std::max<int64_t>(p.x, d.x);
        const int64_t right = std::min<int64_t>(int64_t{p.x} + p.width, int64_t{d.x} + d.width);
        const bool wideEnough = right - left >= std::min(HANDLE, p.width);
        const bool topOnIt = p.y >= d.y && int64_t{p.y} <= int64_t{d.y} + d.height - TITLE_DEPTH;
        if (wideEnough && topOnIt) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace engine

namespace engine {

WindowOpening ChooseWindowOpening(int width, int height, bool fullscreenSetting,
                                  const std::optional<WindowPlacement>& remembered,
                                  const std::vector<DisplayArea>& displays) {
    WindowOpening o;
    o.width = width;
    o.height = height;
    o.fullscreen = fullscreenSetting;
    if (remembered) {
        o.width = remembered->width;
        o.height = remembered->height;
        o.fullscreen = fullscreenSetting || remembered->fullscreen;
        if (const int d = DisplayHoldingTitle(*remembered, displays); d >= 0) {
            o.position = std::make_pair(remembered->x, remembered->y);
            o.display = d;
        }
    }
    if (static_cast<size_t>(o.display) < displays.size()) {
        // Room for the frame's title bar, so the whole window stays on the display.
        constexpr int TITLE_BAR = 48;
        const DisplayArea& d = displays[static_cast<size_t>(o.display)];
        if (d.width > 0) o.width = std::max(WindowPlacement::MIN_WIDTH, std::min(o.width, d.width));
        if (d.height > 0) o.height = std::max(WindowPlacement::MIN_HEIGHT, std::min(o.height, d.height - TITLE_BAR));
        // Centred here rather than by the system, so that where it was asked
        // to open is known (see the window manager's frame offset).
        if (!o.position) {
            o.position = std::make_pair(d.x + (d.width - o.width) / 2, d.y + (d.height - o.height) / 2);
            o.centred = true;
        }
    }
    return o;
}

}  // namespace engine
