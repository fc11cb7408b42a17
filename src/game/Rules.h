#pragma once
#include <algorithm>

// The numbers of the game's rules: scoring, levels, the speed of the fall and
// the praise for a clear. GameManager plays by them.
namespace rules {

// Points for the rows one brick clears at once: one row 1, two 3, three 5,
// four (the most a brick can fill) 8.
inline constexpr int POINTS_FOR_ROWS[] = {0, 1, 3, 5, 8};
inline constexpr int MAX_ROWS_AT_ONCE = 4;
[[nodiscard]] constexpr int PointsForRows(int rows) { return POINTS_FOR_ROWS[std::clamp(rows, 0, MAX_ROWS_AT_ONCE)]; }
// The score shown counts ten for every point: 10, 30, 50, 80.
inline constexpr int SCORE_PER_POINT = 10;

// A game starts at level 1; a level is passed with 2 * level + 8 points (10 at
// the first), and what is left over counts towards the next.
inline constexpr int FIRST_LEVEL = 1;
[[nodiscard]] constexpr int LevelGoal(int level) { return 2 * level + 8; }

// Seconds a brick takes to fall one row: 1 at the start, each level takes off
// 0.1 less 0.005 per level before it (never less than 0.01), down to 0.02.
inline constexpr float START_FALL_TIME = 1.0f;
inline constexpr float FIRST_LEVEL_CUT = 0.1f;
inline constexpr float CUT_SHRINK_PER_LEVEL = 0.005f;
inline constexpr float MIN_LEVEL_CUT = 0.01f;
inline constexpr float MIN_FALL_TIME = 0.02f;

// The praise for a clear is drawn from PRAISE_DRAWS equal chances: the first
// PLAIN_PRAISE_DRAWS of them give the plainer word for the rows cleared.
inline constexpr int PRAISE_DRAWS = 10;
inline constexpr int PLAIN_PRAISE_DRAWS = 6;

}  // namespace rules
