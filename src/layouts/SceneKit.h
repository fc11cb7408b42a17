#pragma once
#include <string>
#include <string_view>

#include "engine/Button.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Math.h"
#include "engine/Text.h"

// Small helpers the scene builders share: what an editor would do by hand.
namespace scenes {

struct Rect {
    float x, y, w, h;  // lower-left corner and size, in the parent's layout units
};

// What an image shows. Written with designated initializers:
// AddImage(o, {.sprite = "card_panel", .color = CARD, .raycast = false}).
struct ImageSpec {
    std::string_view sprite;
    engine::Color color{};
    bool raycast = true;
};

struct TextSpec {
    std::string text;
    float size = 32.0f;
    engine::Color color{};
    engine::TextAlign align = engine::TextAlign::Center;
    bool bold = true;
};

struct LabelSpec {
    std::string name;
    Rect at{};
    std::string text;
    float size = 32.0f;
    engine::Color color{};
    engine::TextAlign align = engine::TextAlign::Center;
    bool bold = true;
};

// A button: a tinted background card with an icon and/or a caption on it.
struct ButtonSpec {
    std::string name;
    Rect at{};
    std::string_view icon;
    engine::Color background{};
    engine::Color foreground{};
    std::string_view caption;
    std::string_view card = "card_button";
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

// An object placed by its lower-left corner in its parent.
engine::Object* Place(engine::Engine& e, std::string name, engine::Object* parent, Rect r);

// An unknown sprite name logs a warning (the image then draws a plain fill).
engine::Image* AddImage(engine::Object* o, const ImageSpec& desc);
engine::Image* AddImage(engine::Object* o, std::string_view sprite, engine::Color color = {});

engine::Text* AddText(engine::Object* o, TextSpec desc);
engine::Text* AddText(engine::Object* o, std::string text, float size, engine::Color color,
                      engine::TextAlign align = engine::TextAlign::Center, bool bold = true);

engine::Object* MakeLabel(engine::Engine& e, engine::Object* parent, LabelSpec desc);
engine::Object* MakeLabel(engine::Engine& e, std::string name, engine::Object* parent, Rect r, std::string text,
                          float size, engine::Color color, engine::TextAlign align = engine::TextAlign::Center);

engine::Button* MakeButton(engine::Engine& e, engine::Object* parent, ButtonSpec desc);
engine::Button* MakeButton(engine::Engine& e, std::string name, engine::Object* parent, Rect r, std::string_view icon,
                           engine::Color background, engine::Color foreground = {}, std::string_view caption = {},
                           std::string_view card = "card_button");
// The full-canvas background.
engine::Object* MakeBackground(engine::Engine& e);

// The one shade behind every panel: a full-canvas child "dim" of `panel` (which must
// lie unscaled over the whole canvas) that swallows every touch meant for what lies
// under it and fades in each time the panel is shown. Add it before the panel's card.
engine::Object* AddBackdrop(engine::Engine& e, engine::Object* panel);

}  // namespace scenes
