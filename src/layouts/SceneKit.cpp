/*
 * Turns short specs into engine objects with their components. Place makes the object from a
 * rectangle, AddImage and AddText hang a graphic on it, and the label, button, background and
 * backdrop builders combine these three. The overloads that take loose arguments only pack them
 * into a spec and forward it, so behaviour is changed in the spec versions. Children are laid out
 * in their parent's units, so a parent is placed before what sits on it.
 */
#include "layouts/SceneKit.h"

#include <algorithm>

#include "engine/Log.h"
#include "engine/Resources.h"
#include "layouts/Palette.h"
#include "screens/Backdrop.h"

namespace scenes {

// Narrows the area to exactly the cells and their gaps, so that operator[] divides it back into
// cells of `cellWidth`. Three cells of 100 with gaps of 30 take 360; in an area 720 wide from x 0
// they start at 180. Cells too wide for the area stick out equally on both sides.
Layout Layout::CentredRow(Rect area, int count, float cellWidth, float gap) {
    const int n = std::max(1, count);
    const float width = static_cast<float>(n) * cellWidth + static_cast<float>(n - 1) * gap;
    return Row({area.x + (area.w - width) * 0.5f, area.y, width, area.h}, n, gap);
}

// A count below one is taken as one, which keeps the division valid. The index is not checked: one
// past the end gives a cell beyond the area at the same spacing.
Rect Layout::operator[](int index) const {
    const int n = std::max(1, count);
    const float gaps = gap * static_cast<float>(n - 1);
    const auto i = static_cast<float>(index);
    if (axis == Axis::Row) {
        const float w = (area.w - gaps) / static_cast<float>(n);
        return {area.x + i * (w + gap), area.y, w, area.h};
    }
    // With a height of 300 from y 0, three cells and gaps of 30, each cell is 80 high and they
    // start at y 220, 110 and 0.
    const float h = (area.h - gaps) / static_cast<float>(n);
    // Columns read top to bottom; layout space has y up.
    return {area.x, area.y + area.h - h - i * (h + gap), area.w, h};
}

// The pivot is the middle, so the position has to be the rectangle's middle too: {40, 60, 200,
// 100} puts it at (140, 110).
engine::Object* Place(engine::Engine& e, std::string name, engine::Object* parent, Rect r) {
    engine::Object* o = e.CreateObject(std::move(name), parent);
    if (!o) return nullptr;
    o->anchor = {0, 0};
    o->pivot = {0.5f, 0.5f};
    o->size = {r.w, r.h};
    o->position = {r.x + r.w * 0.5f, r.y + r.h * 0.5f};
    return o;
}

engine::Image* AddImage(engine::Object* o, const ImageSpec& desc) {
    if (!o) return nullptr;
    auto* img = o->AddComponent<engine::Image>();
    if (!img) return nullptr;
    img->sprite = engine::Resources::GetSprite(desc.sprite);
    // An empty name asks for no sprite, so only a name that was given and not found is logged.
    if (!img->sprite && !desc.sprite.empty())
        engine::Log::Warning("unknown sprite " + std::string(desc.sprite) + " on " + o->name);
    img->color = desc.color;
    img->raycastTarget = desc.raycast;
    return img;
}

engine::Image* AddImage(engine::Object* o, std::string_view sprite, engine::Color color) {
    return AddImage(o, ImageSpec{.sprite = sprite, .color = color});
}

engine::Text* AddText(engine::Object* o, TextSpec desc) {
    if (!o) return nullptr;
    auto* t = o->AddComponent<engine::Text>();
    if (!t) return nullptr;
    t->text = std::move(desc.text);
    t->fontSize = desc.size;
    t->color = desc.color;
    t->align = desc.align;
    t->bold = desc.bold;
    return t;
}

engine::Text* AddText(engine::Object* o, std::string text, float size, engine::Color color, engine::TextAlign align,
                      bool bold) {
    return AddText(o, TextSpec{.text = std::move(text), .size = size, .color = color, .align = align, .bold = bold});
}

// A failed Place needs no check here: AddText ignores a null object, and the null is returned.
engine::Object* MakeLabel(engine::Engine& e, engine::Object* parent, LabelSpec desc) {
    engine::Object* o = Place(e, std::move(desc.name), parent, desc.at);
    AddText(
        o,
        {.text = std::move(desc.text), .size = desc.size, .color = desc.color, .align = desc.align, .bold = desc.bold});
    return o;
}

engine::Object* MakeLabel(engine::Engine& e, std::string name, engine::Object* parent, Rect r, std::string text,
                          float size, engine::Color color, engine::TextAlign align) {
    return MakeLabel(
        e, parent,
        {.name = std::move(name), .at = r, .text = std::move(text), .size = size, .color = color, .align = align});
}

engine::Button* MakeButton(engine::Engine& e, engine::Object* parent, ButtonSpec desc) {
    const Rect r = desc.at;
    engine::Object* o = Place(e, std::move(desc.name), parent, r);
    if (!o) return nullptr;
    engine::Image* bg = AddImage(o, desc.card, desc.background);
    auto* button = o->AddComponent<engine::Button>();
    if (!button) return nullptr;
    button->targetGraphic = bg;
    // The shorter side sets the icon's size, so it stays square on a wide button. On one of 300 by
    // 100 the icon is 56, at x 122 when alone and at x 22 beside a caption.
    const float side = std::min(r.w, r.h);
    if (!desc.icon.empty()) {
        const float iconSide = side * 0.56f;
        const float x = desc.caption.empty() ? (r.w - iconSide) * 0.5f : side * 0.22f;
        engine::Object* io = Place(e, "icon", o, {x, (r.h - iconSide) * 0.5f, iconSide, iconSide});
        // The icon takes no raycast, so a press on it is left to the button's own card.
        AddImage(io, {.sprite = desc.icon, .color = desc.foreground, .raycast = false});
    }
    if (!desc.caption.empty()) {
        // Beside an icon the caption's box starts half a side in: on that 300 by 100 button it
        // runs from 50 to 300, which moves centred words 25 to the right.
        const float left = desc.icon.empty() ? 0.0f : side * 0.5f;
        engine::Object* t = Place(e, "caption", o, {left, 0, r.w - left, r.h});
        AddText(t, {.text = std::string(desc.caption), .size = r.h * 0.34f, .color = desc.foreground});
    }
    return button;
}

engine::Button* MakeButton(engine::Engine& e, std::string name, engine::Object* parent, Rect r, std::string_view icon,
                           engine::Color background, engine::Color foreground, std::string_view caption,
                           std::string_view card) {
    return MakeButton(e, parent,
                      {.name = std::move(name),
                       .at = r,
                       .icon = icon,
                       .background = background,
                       .foreground = foreground,
                       .caption = caption,
                       .card = card});
}

engine::Object* MakeBackground(engine::Engine& e) {
    engine::Object* bg = Place(e, "Background", nullptr, {0, 0, engine::Engine::CANVAS.x, engine::Engine::CANVAS.y});
    AddImage(bg, {.sprite = "bg_gradient", .raycast = false});
    return bg;
}

engine::Object* AddBackdrop(engine::Engine& e, engine::Object* panel) {
    engine::Object* dim = Place(e, "dim", panel, {0, 0, engine::Engine::CANVAS.x, engine::Engine::CANVAS.y});
    engine::Image* shade = AddImage(dim, {.sprite = "white", .color = palette::DIM, .raycast = true});
    auto* backdrop = dim->AddComponent<Backdrop>();
    // The alpha comes from the same palette colour as the shade's tint, so a change to DIM_ALPHA
    // reaches both.
    backdrop->alpha = palette::DIM.a;
    backdrop->image = shade;
    return dim;
}

}  // namespace scenes
