// The seed the engine starts with: a scripted session is deterministic (1, or --seed), a run
// with a window or a page draws a fresh one each time (unless --seed is given), so that a
// player's games do not repeat from run to run nor match another player's.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/Prefs.h"
#include "framework/AppSettings.h"
#include "main/Options.h"

namespace {

uint32_t SeedOf(std::vector<std::string> args) {
    args.insert(args.begin(), "ornamo");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    const program::CommandLine read = program::ReadCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_FALSE(read.exit);
    return program::EngineOptionsFor(engine::MakeMemoryPrefs(), read.options, KestrelGame::AppSettings{}, "").seed;
}

TEST(EngineSeed, AScriptedSessionIsDeterministicAndAGivenSeedIsKept) {
    struct Case {
        std::vector<std::string> args;
        uint32_t seed;
    };
    for (const Case& c : std::vector<Case>{{{"--headless", "--script", "s.txt"}, 1},
                                           {{"--headless", "--script", "s.txt", "--seed", "42"}, 42},
                                           {{"--seed", "0"}, 0},
                                           {{"--seed", "4294967295"}, 4294967295u}}) {
        EXPECT_EQ(SeedOf(c.args), c.seed) << c.args.back();
        EXPECT_EQ(SeedOf(c.args), c.seed) << "again: " << c.args.back();
    }
}

TEST(EngineSeed, ARunWithAWindowDrawsAFreshSeedEachTime) {
    std::set<uint32_t> seeds;
    for (int run = 0; run < 8; ++run) seeds.insert(SeedOf({}));
    // Eight draws of 32 bits: two alike is a chance of about one in 600 million.
    EXPECT_GE(seeds.size(), 7u);
    EXPECT_EQ(seeds.count(1), 0u) << "not the scripted session's seed";
}

}  // namespace
