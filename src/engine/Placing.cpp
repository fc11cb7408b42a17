/*
 * Turns plain rectangles and specs into positioned scene objects with an image or text on them.
 * Layout arithmetic yields a Rect, Place turns it into anchor, pivot, position and size on a new
 * object, and AddImage or AddText then hangs a component on that object. A failed creation travels
 * through as null, so calls can be chained without a check between them.
 */
#include "engine/Placing.h"

#include <algorithm>

#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Log.h"
#include "engine/Resources.h"

namespace engine {

Layout Layout::CentredRow(Rect area, int count, float cellWidth, float gap) {
    const int n = std::max(1, count);
    // Row later divides this width back into cells, so it has to include the gaps. Three cells of
    // 100 with gaps of 20 give 340; in an area 640 wide the row starts 150 in. A row wider than
    // the area sticks out equally on both sides.
    const float width = static_cast<float>(n) * cellWidth + static_cast<float>(n - 1) * gap;
    return Row({area.x + (area.w - width) * 0.5f, area.y, width, area.h}, n, gap);
}

// The index is not checked: one outside the count gives a cell beyond the area, at the same
// spacing.
Rect Layout::operator[](int index) const {
    const int n = std::max(1, count);
    const float gaps = gap * static_cast<float>(n - 1);
    const auto i = static_cast<float>(index);
    if (axis == Axis::Row) {
        const float w = (area.w - gaps) / static_cast<float>(n);
        return {area.x + i * (w + gap), area.y, w, area.h};
    }
    // With height 100, two cells and a gap of 10, each is 45 high: cell 0 starts at 55 above the
    // area's bottom, cell 1 at 0.
    const float h = (area.h - gaps) / static_cast<float>(n);
    // Columns read top to bottom; layout space has y up.
    return {area.x, area.y + area.h - h - i * (h + gap), area.w, h};
}

Object* Pin(Object* o, Edge edge) {
    if (!o) return nullptr;
    const float y = edge == Edge::Top ? 1.0f : edge == Edge::Middle ? 0.5f : 0.0f;
    const Vec2 anchor{0.5f, y};
    // Needs the old anchor, so it runs before the anchor is overwritten. Going from anchor (0,0)
    // to (0.5,1) takes half the canvas width and its full height off the position, which cancels
    // the move of the anchor point.
    o->position += (o->anchor - anchor) * Engine::Get().Canvas();
    o->anchor = anchor;
    o->area = Area::SafeArea;
    return o;
}

Object* Cover(Object* o, Area area, Stretch stretch) {
    if (!o) return nullptr;
    o->area = area;
    o->stretch = stretch;
    o->anchor = {0.5f, 0.5f};
    o->pivot = {0.5f, 0.5f};
    o->position = {0, 0};
    o->FitToArea();
    return o;
}

Object* Place(Engine& e, std::string name, Object* parent, Rect r) {
    // The pivot is the middle, so the position is the centre of the rectangle: {40, 60, 100, 20}
    // is placed at (90, 70).
    return Place(e, std::move(name), parent,
                 Anchored{.anchor = {0, 0},
                          .pivot = {0.5f, 0.5f},
                          .position = {r.x + r.w * 0.5f, r.y + r.h * 0.5f},
                          .size = {r.w, r.h}});
}

Object* Place(Engine& e, std::string name, Object* parent, const Anchored& at) {
    Object* o = e.CreateObject(std::move(name), parent);
    if (!o) return nullptr;
    o->anchor = at.anchor;
    o->pivot = at.pivot;
    o->size = at.size;
    o->position = at.position;
    return o;
}

Image* AddImage(Object* o, const ImageSpec& desc) {
    if (!o) return nullptr;
    auto* img = o->AddComponent<Image>();
    if (!img) return nullptr;
    img->sprite = Resources::GetSprite(desc.sprite);
    // An empty name is a request for a plain fill and stays silent.
    if (!img->sprite && !desc.sprite.empty())
        Log::Warning("unknown sprite " + std::string(desc.sprite) + " on " + o->name);
    img->color = desc.color;
    img->raycastTarget = desc.raycast;
    return img;
}

Image* AddImage(Object* o, std::string_view sprite, Color color) {
    return AddImage(o, ImageSpec{.sprite = sprite, .color = color});
}

Text* AddText(Object* o, TextSpec desc) {
    if (!o) return nullptr;
    auto* t = o->AddComponent<Text>();
    if (!t) return nullptr;
    t->text = std::move(desc.text);
    t->fontSize = desc.size;
    t->color = desc.color;
    t->align = desc.align;
    t->bold = desc.bold;
    return t;
}

Text* AddText(Object* o, std::string text, float size, Color color, TextAlign align, bool bold) {
    return AddText(o, TextSpec{.text = std::move(text), .size = size, .color = color, .align = align, .bold = bold});
}

Object* MakeLabel(Engine& e, Object* parent, LabelSpec desc) {
    Object* o = Place(e, std::move(desc.name), parent, desc.at);
    AddText(
        o,
        {.text = std::move(desc.text), .size = desc.size, .color = desc.color, .align = desc.align, .bold = desc.bold});
    return o;
}

Object* MakeLabel(Engine& e, std::string name, Object* parent, Rect r, std::string text, float size, Color color,
                  TextAlign align) {
    return MakeLabel(
        e, parent,
        {.name = std::move(name), .at = r, .text = std::move(text), .size = size, .color = color, .align = align});
}

}  // namespace engine
