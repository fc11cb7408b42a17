#pragma once
#include <array>

#include "engine/Math.h"

// Every colour the scenes are drawn in, so that every card, caption and button
// of every screen reads as one game. The shared ones come first, then those of
// one screen each.
namespace scenes::palette {

using engine::Color;

// --- shared by every screen -------------------------------------------------
inline constexpr Color CARD = Color::Rgb(0x222c52);
inline constexpr Color TITLE = Color::Rgb(0xffffff);
inline constexpr Color MUTED = Color::Rgb(0x9aa6d6);
inline constexpr Color GOLD = Color::Rgb(0xffd23f);
inline constexpr Color PRIMARY = Color::Rgb(0x3ddc84);
inline constexpr Color ON_PRIMARY = Color::Rgb(0x0b1630);
inline constexpr Color SECONDARY = Color::Rgb(0x3a4781);
inline constexpr Color ON_SECONDARY = Color::Rgb(0xffffff);
// The small square controls (the game's pads, the promotion tiles) and the icons
// of every square control.
inline constexpr Color CONTROL = Color::Rgb(0x1d2a5c);
inline constexpr Color ON_CONTROL = Color::Rgb(0xdfe7ff);
// The home screen's round buttons and the shop button: light enough to stand out
// from the background at the top of the screen too.
inline constexpr Color ROUND = Color::Rgb(0x34428a);
// An image that shows nothing until it is given a picture.
inline constexpr Color CLEAR{1, 1, 1, 0};
// The shade behind a panel.
inline constexpr float DIM_ALPHA = 0.6f;
inline constexpr Color DIM = Color::Rgb(0x000000, DIM_ALPHA);

// --- home screen and mode panel ---------------------------------------------
// The home screen's gold: a shade lighter than GOLD.
inline constexpr Color HOME_GOLD = Color::Rgb(0xffd54a);
// The box of the top player in the mode panel.
inline constexpr Color INSET = Color::Rgb(0x18214a);
// The cells drifting around the title, half see-through.
inline constexpr Color FLOATING_CELL{1, 1, 1, 0.45f};
// The middle of each cell picture's face, in the order of the title's letters.
inline constexpr std::array<Color, 6> LETTER_FACES{Color::Rgb(0xff7a18), Color::Rgb(0x2e70ff),
                                                   Color::Rgb(0xee2e4a), Color::Rgb(0x34cc54),
                                                   Color::Rgb(0x9e48f0), Color::Rgb(0x1ccee8)};
inline constexpr Color LETTER_SHADOW{0, 0, 0, 0.35f};

// --- game screen ------------------------------------------------------------
inline constexpr Color WELL_FRAME = Color::Rgb(0x6f8cff, 0.9f);
inline constexpr Color WELL_FLOOR = Color::Rgb(0x070b1d);
inline constexpr Color WELL_GRID = Color::Rgb(0xffffff, 0.05f);
// The boxes of the next brick and the numbers: a CARD face in this rim, so that
// they stand out from the background as the well does; and their captions.
inline constexpr Color STAT_EDGE = Color::Rgb(0x4a5aa0);
inline constexpr Color STAT_CAPTION = Color::Rgb(0xaab8ec);
// The rim over a landing shadow's cells, which marks them as a guide.
inline constexpr Color SHADOW_GUIDE{1, 1, 1, 0.55f};
inline constexpr Color ROTATE = Color::Rgb(0x6f4cff);
// The rewards of the well: a cleared row's flash, the points rising from it with their
// shade, the level-up banner and its caption.
inline constexpr Color ROW_FLASH = Color::Rgb(0xfff6d8, 0.0f);
inline constexpr Color POINTS_SHADE = Color::Rgb(0x050816);
inline constexpr Color LEVEL_BANNER = Color::Rgb(0x6f4cff, 0.95f);
inline constexpr Color LEVEL_CAPTION = Color::Rgb(0xffe27a);
// The points of a clear of one, two, three and four rows: white, gold, orange, pink.
inline constexpr std::array<Color, 4> POINTS_BY_ROWS{Color::Rgb(0xffffff), Color::Rgb(0xffd95a),
                                                     Color::Rgb(0xffa142), Color::Rgb(0xff6fb1)};
// The new best's badge on the game-over panel: dark text on gold.
inline constexpr Color ON_GOLD = Color::Rgb(0x3a2600);
// Its sparks, in turn.
inline constexpr std::array<Color, 2> BEST_SPARKS{LEVEL_CAPTION, Color::Rgb(0xffffff)};
inline constexpr Color DROP = Color::Rgb(0xff5a7a);

// --- leaderboard ------------------------------------------------------------
inline constexpr Color ROW = Color::Rgb(0x2d3866);
inline constexpr Color OWN_ROW = Color::Rgb(0x3b3a6e);
inline constexpr Color PICTURE_BACK = Color::Rgb(0x47548c);

// --- shop -------------------------------------------------------------------
inline constexpr Color DIAMOND = Color::Rgb(0x6fe3ff);

}  // namespace scenes::palette
