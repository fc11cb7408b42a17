#pragma once
#include <string>
#include <string_view>

#include "engine/Math.h"
#include "kit/Palette.h"
#include "kit/SceneKit.h"

// The cards of the game screen's panels (pause, game over, rate): a card in the
// middle of a hidden root, with a row of icon buttons along its bottom.
namespace scenes {

inline constexpr float CARD_W = 600;
inline constexpr float CARD_H = 760;
inline constexpr float WIDE_H = 520;
inline constexpr float WIDE_BUTTON_X = 80;
inline constexpr float WIDE_BUTTON_W = CARD_W - 2 * WIDE_BUTTON_X;
inline constexpr float ICON_BUTTON = 112;
inline constexpr float ICON_ROW_Y = 64;

// A hidden root over the safe area whose dimmed backdrop swallows every touch meant for the game,
// with the card `bg` in its middle.
engine::Object* MakePanel(engine::Engine& e, std::string name, std::string_view card, float cardHeight,
                          engine::Object** bg);

// Three square icon buttons side by side along the bottom of a card.
Rect IconSlot(int index);

engine::Button* IconButton(engine::Engine& e, std::string name, engine::Object* parent, int slot, std::string_view icon,
                           engine::Color iconColor = palette::ON_SECONDARY);

}  // namespace scenes
