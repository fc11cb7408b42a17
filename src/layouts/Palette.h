#pragma once
#include "engine/Math.h"

// The colours the screens share, so that every card, caption and button of
// every screen reads as one game.
namespace scenes::palette {

inline constexpr engine::Color CARD = engine::Color::Rgb(0x222c52);
inline constexpr engine::Color TITLE = engine::Color::Rgb(0xffffff);
inline constexpr engine::Color MUTED = engine::Color::Rgb(0x9aa6d6);
inline constexpr engine::Color GOLD = engine::Color::Rgb(0xffd23f);
inline constexpr engine::Color PRIMARY = engine::Color::Rgb(0x3ddc84);
inline constexpr engine::Color ON_PRIMARY = engine::Color::Rgb(0x0b1630);
inline constexpr engine::Color SECONDARY = engine::Color::Rgb(0x3a4781);
inline constexpr engine::Color ON_SECONDARY = engine::Color::Rgb(0xffffff);
// The shade behind a panel.
inline constexpr float DIM_ALPHA = 0.6f;
inline constexpr engine::Color DIM = engine::Color::Rgb(0x000000, DIM_ALPHA);

}  // namespace scenes::palette
