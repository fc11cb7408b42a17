/*
 * Creates the basic visual objects from which scenes are built. Place turns a lower-left rectangle
 * into an object's layout, AddImage and AddText attach graphics to an object, and MakeLabel,
 * MakeButton and MakeBackground combine these steps. Children are placed in their parent's own
 * units, so a button's icon and caption are measured from the button's corner.
 */
#include "scenes/SceneKit.h"

#include "engine/Resources.h"

namespace scenes {

// The pivot is the centre, so half the size is added to the corner: {60, 820, 600, 160} gives
// position (360, 900). Scaling or turning the object then happens about its middle.
engine::Object* Place(engine::Engine& e, std::string name, engine::Object* parent, Rect r) {
    engine::Object* o = e.CreateObject(std::move(name), parent);
    o->anchor = {0, 0};
    o->pivot = {0.5f, 0.5f};
    o->size = {r.w, r.h};
    o->position = {r.x + r.w * 0.5f, r.y + r.h * 0.5f};
    return o;
}

engine::Image* AddImage(engine::Object* o, std::string_view sprite, engine::Color color) {
    auto* img = o->AddComponent<engine::Image>();
    img->sprite = engine::Resources::GetSprite(sprite);
    img->color = color;
    return img;
}

engine::Text* AddText(engine::Object* o, std::string text, float size, engine::Color color, engine::TextAlign align,
                      bool bold) {
    auto* t = o->AddComponent<engine::Text>();
    t->text = std::move(text);
    t->fontSize = size;
    t->color = color;
    t->align = align;
    t->bold = bold;
    return t;
}

engine::Object* MakeLabel(engine::Engine& e, std::string name, engine::Object* parent, Rect r, std::string text,
                          float size, engine::Color color, engine::TextAlign align) {
    engine::Object* o = Place(e, std::move(name), parent, r);
    AddText(o, std::move(text), size, color, align);
    return o;
}

engine::Button* MakeButton(engine::Engine& e, std::string name, engine::Object* parent, Rect r, std::string_view icon,
                           engine::Color background, engine::Color foreground, std::string_view caption,
                           std::string_view card) {
    engine::Object* o = Place(e, std::move(name), parent, r);
    engine::Image* bg = AddImage(o, card, background);
    auto* button = o->AddComponent<engine::Button>();
    button->targetGraphic = bg;
    // Icon size and insets follow the shorter side, so a wide button does not stretch its icon.
    const float side = std::min(r.w, r.h);
    if (!icon.empty()) {
        const float iconSide = side * 0.56f;
        // Without a caption the icon is centred; with one it moves to the left. For 400 by 140
        // with a caption, iconSide is 78.4 and both x and y are 30.8.
        const float x = caption.empty() ? (r.w - iconSide) * 0.5f : side * 0.22f;
        engine::Object* io = Place(e, "icon", o, {x, (r.h - iconSide) * 0.5f, iconSide, iconSide});
        // The icon does not take touches, leaving them to the card behind it, which is the
        // button's target graphic.
        AddImage(io, icon, foreground)->raycastTarget = false;
    }
    if (!caption.empty()) {
        // Beside an icon the caption is centred in what remains: at 400 by 140 it starts at 70, is
        // 330 wide and has font size 47.6. Without an icon it spans the whole button.
        const float left = icon.empty() ? 0.0f : side * 0.5f;
        engine::Object* t = Place(e, "caption", o, {left, 0, r.w - left, r.h});
        AddText(t, std::string(caption), r.h * 0.34f, foreground);
    }
    return button;
}

engine::Object* MakeBackground(engine::Engine& e) {
    engine::Object* bg = Place(e, "Background", nullptr, {0, 0, engine::Engine::CANVAS.x, engine::Engine::CANVAS.y});
    AddImage(bg, "bg_gradient")->raycastTarget = false;
    return bg;
}

}  // namespace scenes
