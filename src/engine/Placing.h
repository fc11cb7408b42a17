#pragma once
#include <string>
#include <string_view>

#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/Text.h"

namespace engine {

class Engine;
class Image;
class Object;

// The placing kit: making an object in its place and putting a picture or a
// word on it, as an editor would by hand. Every screen, the game's and the
// stand-in SDKs' alike, is built with it.

struct Rect {
    float x, y, w, h;  // lower-left corner and size, in the parent's layout units
};

// A place by an anchor, for an object pinned to a point of its parent (an edge,
// a corner, the middle) whatever the parent's size: its pivot sits at the
// parent's point `anchor` (0..1), moved by `position`.
struct Anchored {
    Vec2 anchor;
    Vec2 pivot;
    Vec2 position;
    Vec2 size;
};

// What an image shows. Written with designated initializers:
// AddImage(o, {.sprite = "card_panel", .color = CARD, .raycast = false}).
struct ImageSpec {
    std::string_view sprite;
    Color color{};
    bool raycast = true;
};

struct TextSpec {
    std::string text;
    float size = 32.0f;
    Color color{};
    TextAlign align = TextAlign::Center;
    bool bold = true;
};

struct LabelSpec {
    std::string name;
    Rect at{};
    std::string text;
    float size = 32.0f;
    Color color{};
    TextAlign align = TextAlign::Center;
    bool bold = true;
};

// Equal cells side by side (a row, left to right) or stacked (a column, top to
// bottom) inside an area, with a gap between neighbours:
//   const Layout row = Layout::Row({40, 60, 640, 112}, 3, 36);
//   MakeButton(e, parent, {.name = "btnHome", .at = row[0], ...});
struct Layout {
    enum class Axis { Row, Column };
    Rect area{};
    int count = 1;
    float gap = 0.0f;
    Axis axis = Axis::Row;

    [[nodiscard]] static Layout Row(Rect area, int count, float gap = 0.0f) { return {area, count, gap, Axis::Row}; }
    [[nodiscard]] static Layout Column(Rect area, int count, float gap = 0.0f) {
        return {area, count, gap, Axis::Column};
    }
    // A row of cells of a fixed size, centred in `area`.
    [[nodiscard]] static Layout CentredRow(Rect area, int count, float cellWidth, float gap);
    [[nodiscard]] Rect operator[](int index) const;
};

// The edge of the screen a part belongs to when the screen has another shape
// than the layout canvas.
enum class Edge { Top, Middle, Bottom };

// Keeps an object placed in canvas units exactly where it is on a screen of
// the canvas' own shape without insets, but holds it to `edge` of the safe
// area, centred across, so that the room any other shape adds goes around it.
// Its parent lies unscaled over the canvas on such a screen (a root, a panel).
Object* Pin(Object* o, Edge edge);

// Makes the object cover `area` whatever the screen's shape, pivot in the middle:
// its size becomes the area's (Fill), or keeps its shape and grows to cover it (Cover).
Object* Cover(Object* o, Area area, Stretch stretch = Stretch::Fill);

// An object placed by its lower-left corner in its parent, or by an anchor.
Object* Place(Engine& e, std::string name, Object* parent, Rect r);
Object* Place(Engine& e, std::string name, Object* parent, const Anchored& at);

// An unknown sprite name logs a warning (the image then draws a plain fill).
Image* AddImage(Object* o, const ImageSpec& desc);
Image* AddImage(Object* o, std::string_view sprite, Color color = {});

Text* AddText(Object* o, TextSpec desc);
Text* AddText(Object* o, std::string text, float size, Color color, TextAlign align = TextAlign::Center,
              bool bold = true);

Object* MakeLabel(Engine& e, Object* parent, LabelSpec desc);
Object* MakeLabel(Engine& e, std::string name, Object* parent, Rect r, std::string text, float size, Color color,
                  TextAlign align = TextAlign::Center);

}  // namespace engine
