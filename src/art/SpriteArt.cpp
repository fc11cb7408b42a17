/*
 * Keeps one table that pairs each sprite name with the function that paints it. The table is built
 * on first use and then stays unchanged until exit. Listing and lookup both read it, so a new
 * entry shows up in both at once, and its position sets the listing order.
 */
#include "art/SpriteArt.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "art/BackgroundArt.h"
#include "art/CardArt.h"
#include "art/CellArt.h"
#include "art/DistanceField.h"
#include "art/IconArt.h"

namespace art {
namespace {

using namespace sdf;

// ---- the plainest sprites ------------------------------------------------------------------

Pixmap PaintParticle(int size) {
    const float px = static_cast<float>(size);
    return Paint(size, size, px, [&](Vec2 p, int, int) {
        const float r = Length(p - Vec2{0.5f, 0.5f});
        const float glow = 1 - SmoothStep(0.04f, 0.5f, r);
        const float core = Coverage(r - 0.11f, px);
        // Squaring the glow steepens its falloff: at r = 0.27, halfway down the ramp, 0.5 becomes
        // 0.25. Taking the larger value keeps the core solid without adding the two past 1.
        return Rgba(255, 255, 255, ToByte(std::max(glow * glow, core)));
    });
}

Pixmap PaintWhite(int size) {
    Pixmap pm = Blank(size, size);
    std::fill(pm.pixels.begin(), pm.pixels.end(), Rgba(255, 255, 255, 255));
    return pm;
}

// ---- table ---------------------------------------------------------------------------------

using Painter = Pixmap (*)(int);

struct Entry {
    // A view copies no characters, so the text behind it must outlive the table.
    std::string_view name;
    Painter paint;
};

// Binds the cell type at compile time, because a plain Painter pointer has room for the size
// alone.
template <int TYPE>
Pixmap PaintCellN(int size) {
    return PaintCell(size, TYPE);
}

// In the order SpriteNames lists them.
const std::vector<Entry>& Sprites() {
    static const std::vector<Entry> all = [] {
        std::vector<Entry> list = {
            {"cell0", PaintCellN<0>}, {"cell1", PaintCellN<1>},       {"cell2", PaintCellN<2>},
            {"cell3", PaintCellN<3>}, {"cell4", PaintCellN<4>},       {"cell5", PaintCellN<5>},
            {"cell6", PaintCellN<6>}, {"cell_flash", PaintCellFlash}, {"particle", PaintParticle},
            {"white", PaintWhite},    {"panel", PaintPanelSprite},    {"button", PaintButton},
        };
        for (const IconPainter& icon : Icons()) list.push_back({icon.name, icon.paint});
        list.push_back({"bg_gradient", PaintBackground});
        return list;
    }();
    return all;
}

}  // namespace

const std::vector<std::string_view>& SpriteNames() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> list;
        for (const Entry& e : Sprites()) list.push_back(e.name);
        return list;
    }();
    return names;
}

Pixmap MakeSprite(std::string_view name, int pixelSize) {
    const std::vector<Entry>& sprites = Sprites();
    // The first match wins: an icon that repeated an earlier name would be listed twice but never
    // painted.
    const auto it = std::find_if(sprites.begin(), sprites.end(), [&](const Entry& e) { return e.name == name; });
    if (it == sprites.end()) throw std::invalid_argument("art: unknown sprite '" + std::string(name) + "'");
    // Checked after the name, so an unknown name is reported first when both arguments are bad.
    RequireSize(pixelSize, pixelSize);
    return it->paint(pixelSize);
}

}  // namespace art
