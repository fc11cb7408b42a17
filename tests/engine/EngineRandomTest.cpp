/*
 * Checks the engine's seeded integer draws. Equal seeds repeat the same sequence, and values cover
 * the range from min up to, but not including, maxExclusive. Empty, reversed and very wide ranges
 * are tried as well.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <set>
#include <vector>

#include "engine/Engine.h"
#include "tests/support/World.h"

namespace {

using support::World;

TEST(EngineRandomTest, SameSeedSameDraws) {
    auto draws = [](uint32_t seed) {
        World w({450, 800}, seed);
        std::vector<int> out;
        for (int i = 0; i < 200; ++i) out.push_back(w->RandomRange(0, 1000));
        return out;
    };
    const auto a = draws(42);
    EXPECT_EQ(a, draws(42));
    EXPECT_NE(a, draws(43));
}

struct RangeCase {
    int min;
    int maxExclusive;
};

class EngineRandomRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(EngineRandomRange, DrawsCoverTheWholeRangeAndNothingElse) {
    const RangeCase c = GetParam();
    World w({450, 800}, 7);
    std::set<int> seen;
    // The widest case, 10 to 110, has 100 values, so each is expected about 20 times; the fixed
    // seed keeps the outcome the same on each run.
    for (int i = 0; i < 2000; ++i) {
        const int v = w->RandomRange(c.min, c.maxExclusive);
        ASSERT_GE(v, c.min);
        ASSERT_LT(v, c.maxExclusive);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(c.maxExclusive - c.min));
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineRandomRange,
                         ::testing::Values(RangeCase{0, 1}, RangeCase{0, 2}, RangeCase{0, 7}, RangeCase{-3, 4},
                                           RangeCase{10, 110}));

TEST(EngineRandomTest, ExtremeAndEmptyRanges) {
    World w;
    EXPECT_EQ(w->RandomRange(5, 5), 5);
    EXPECT_EQ(w->RandomRange(5, 2), 5);
    bool negative = false, positive = false;
    for (int i = 0; i < 200; ++i) {
        // The span of this range doesn't fit in an int, so signed arithmetic on it would overflow.
        // Seeing both signs shows that neither half is lost.
        const int v = w->RandomRange(INT_MIN, INT_MAX);
        ASSERT_LT(v, INT_MAX);
        negative = negative || v < 0;
        positive = positive || v > 0;
    }
    EXPECT_TRUE(negative);
    EXPECT_TRUE(positive);
}

}  // namespace
