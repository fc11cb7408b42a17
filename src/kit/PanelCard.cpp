#include "kit/PanelCard.h"

#include "engine/Engine.h"
#include "kit/WideZoom.h"

namespace scenes {

using palette::CARD;
using palette::SECONDARY;

// A hidden root over the safe area whose dimmed backdrop swallows every touch meant for the game,
// with the card `bg` in its middle.
engine::Object* MakePanel(engine::Engine& e, std::string name, std::string_view card, float cardHeight,
                          engine::Object** bg) {
    const engine::Vec2 canvas = e.Canvas();
    engine::Object* root = Cover(Place(e, std::move(name), nullptr, {0, 0, canvas.x, canvas.y}), engine::Area::SafeArea);
    AddBackdrop(e, root);
    *bg = Pin(Place(e, "bg", root, {(canvas.x - CARD_W) * 0.5f, (canvas.y - cardHeight) * 0.5f, CARD_W, cardHeight}),
              Edge::Middle);
    AddImage(*bg, card, CARD);
    // On a phone on its side the card grows to the screen's height.
    root->AddComponent<WideZoom>()->card = *bg;
    root->SetActive(false);
    return root;
}

// Three square icon buttons side by side along the bottom of a card.
Rect IconSlot(int index) {
    constexpr float GAP = 36;
    return Layout::CentredRow({0, ICON_ROW_Y, CARD_W, ICON_BUTTON}, 3, ICON_BUTTON, GAP)[index];
}

engine::Button* IconButton(engine::Engine& e, std::string name, engine::Object* parent, int slot, std::string_view icon,
                           engine::Color iconColor) {
    return MakeButton(e, parent,
                      {.name = std::move(name),
                       .at = IconSlot(slot),
                       .icon = icon,
                       .background = SECONDARY,
                       .foreground = iconColor,
                       .card = "button"});
}
}  // namespace scenes
