/*
 * Builds buttons, the background and the panel shade by placing objects and then adding images,
 * text and behaviours to them. A button's component sits on its outer object and has a card image
 * as its target graphic, while icon and caption are child objects. The longer MakeButton only
 * packs its arguments into a ButtonSpec for the shorter one. AddBackdrop leaves the fading itself
 * to the Backdrop component it adds.
 */
#include "kit/SceneKit.h"

#include <algorithm>

#include "kit/Palette.h"
#include "kit/Backdrop.h"

namespace scenes {

engine::Button* MakeButton(engine::Engine& e, engine::Object* parent, ButtonSpec desc) {
    const Rect r = desc.at;
    // Only the name is moved out of desc, so its other members can still be read below.
    engine::Object* o = Place(e, std::move(desc.name), parent, r);
    if (!o) return nullptr;
    engine::Image* bg = AddImage(o, desc.card, desc.background);
    auto* button = o->AddComponent<engine::Button>();
    if (!button) return nullptr;
    button->targetGraphic = bg;
    const float side = std::min(r.w, r.h);
    if (!desc.icon.empty()) {
        const float iconSide = side * 0.56f;
        // An icon alone is centred, and one beside a caption keeps to the left. On a 440 by 100
        // button it is 56 wide and starts at x 192 alone, or at x 22 with a caption.
        const float x = desc.caption.empty() ? (r.w - iconSide) * 0.5f : side * 0.22f;
        engine::Object* io = Place(e, "icon", o, {x, (r.h - iconSide) * 0.5f, iconSide, iconSide});
        AddImage(io, {.sprite = desc.icon, .color = desc.foreground, .raycast = false});
    }
    if (!desc.caption.empty()) {
        // With an icon the caption's box starts half a short side in: on that same button at x 50,
        // leaving a width of 390.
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

engine::Button* MakeCloseButton(engine::Engine& e, std::string name, engine::Object* parent, engine::Vec2 topRight,
                                float side, engine::Color background, engine::Color foreground) {
    // A side of 56 gives an area of 96 and an inset of 20; a side of 120 gives an area of 120 and
    // no inset.
    const float area = std::max(side, TOUCH_SIDE);
    engine::Object* o = Place(e, std::move(name), parent, {topRight.x - area, topRight.y - area, area, area});
    if (!o) return nullptr;
    // The whole area takes the touch (the button itself is the target); the card shows it.
    const float inset = (area - side) * 0.5f;
    engine::Object* card = Place(e, "card", o, {inset, inset, side, side});
    engine::Image* bg = AddImage(card, {.sprite = "button", .color = background, .raycast = false});
    auto* button = o->AddComponent<engine::Button>();
    if (!button) return nullptr;
    button->targetGraphic = bg;
    const float iconSide = side * 0.56f;
    engine::Object* io = Place(e, "icon", card, {(side - iconSide) * 0.5f, (side - iconSide) * 0.5f, iconSide, iconSide});
    AddImage(io, {.sprite = "icon_close", .color = foreground, .raycast = false});
    return button;
}

engine::Object* MakeBackground(engine::Engine& e) {
    engine::Object* bg = Cover(Place(e, "Background", nullptr, {0, 0, e.Canvas().x, e.Canvas().y}),
                               engine::Area::Screen, engine::Stretch::Cover);
    AddImage(bg, {.sprite = "bg_gradient", .raycast = false});
    return bg;
}

engine::Object* AddBackdrop(engine::Engine& e, engine::Object* panel) {
    engine::Object* dim = Cover(Place(e, "dim", panel, {0, 0, e.Canvas().x, e.Canvas().y}), engine::Area::Screen);
    engine::Image* shade = AddImage(dim, {.sprite = "white", .color = palette::DIM, .raycast = true});
    auto* backdrop = dim->AddComponent<Backdrop>();
    // The fade must end at the alpha the image was made with, so both take it from DIM: 0.6, which
    // makes the first frame 0.6 * 0.3 = 0.18.
    backdrop->alpha = palette::DIM.a;
    backdrop->image = shade;
    return dim;
}

}  // namespace scenes
