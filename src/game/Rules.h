#pragma once
#include <algorithm>
#include <cstdint>
#include <random>

// The numbers of the game's rules: scoring, levels, the speed of the fall and
// the praise for a clear. GameManager plays by them.
namespace rules {

// The version of these rules as a replay names them: a replay made under other
// rules would play to another game, so it is refused. Raise it with any change
// that can change where a brick goes, when, or what it scores.
inline constexpr uint32_t VERSION = 1;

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

// The game's own random draws: one generator per game, from a seed that its
// replay records. The generator and the way a range is drawn from it are fixed
// by the language's standard, so every platform draws alike.
class Draws {
public:
    explicit Draws(uint32_t seed = 0) : gen_(seed) {}
    // Uniform whole number in [min, maxExclusive); min when the range is empty.
    int Range(int min, int maxExclusive) {
        if (maxExclusive <= min) return min;
        const auto range = static_cast<uint32_t>(static_cast<int64_t>(maxExclusive) - min);
        // Rejection keeps the draw uniform.
        const uint32_t limit = UINT32_MAX - UINT32_MAX % range;
        uint32_t r;
        do {
            r = static_cast<uint32_t>(gen_());
        } while (r >= limit);
        return static_cast<int>(static_cast<int64_t>(min) + r % range);
    }

private:
    std::mt19937 gen_;
};

}  // namespace rules
