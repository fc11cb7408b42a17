// The program's side of replays: a scripted session writes its last game's replay with a
// `replay FILE` line, and `ornamo --verify FILE` plays it again.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/Session.h"
#include "tests/support/TempDir.h"

namespace {

struct Verified {
    int code = -1;
    std::string out, err;
};

Verified VerifyFile(const support::TempDir& dir, const std::string& file) {
    const std::string out = dir.File("verify-out.txt"), err = dir.File("verify-err.txt");
    const std::string command = "timeout --kill-after=5 60 '" ORNAMO_BINARY "' --verify '" + file + "' >'" + out +
                                "' 2>'" + err + "' </dev/null";
    const int status = std::system(command.c_str());
    Verified v;
    v.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    v.out = support::ReadBytes(out);
    v.err = support::ReadBytes(err);
    return v;
}

// A game: slides, turns and drops by keys and on-screen taps, a pause by its control and
// continued from the panel, then bricks dropped where they come until the well is full.
std::string GameScript(const std::string& replayFile) {
    std::string s = "load GameScene\nframes 2\ntap Left\ntap Space\nwait 1\nclick btnRight\nclick btnRotate\n"
                    "click btnDrop\nwait 1\nclick btnPause\nwait 1\nclick btnContinue\nwait 1\n";
    for (int i = 0; i < 20; ++i) s += (i % 2 ? "tap Space\n" : "click btnDrop\n") + std::string("wait 1.5\n");
    s += "dump\nreplay " + replayFile + "\n";
    return s;
}

}  // namespace

TEST(ReplayProgram, ASessionsReplayVerifiesToTheScoreItEndedWith) {
    support::TempDir dir;
    const std::string file = dir.File("game.ornr");
    const support::Session s = support::RunSession(dir, "{}", GameScript(file), 3);
    ASSERT_EQ(s.code, 0) << s.err;
    ASSERT_FALSE(s.dumps.empty());
    const nlohmann::json& last = s.dumps.back();
    ASSERT_EQ(last["state"], "ENDGAME");
    EXPECT_GE(last["well"].size(), 40u) << "the dump shows the well the game ended with";

    const Verified v = VerifyFile(dir, file);
    ASSERT_EQ(v.code, 0) << v.err;
    const nlohmann::json j = nlohmann::json::parse(v.out);
    EXPECT_EQ(j["score"], last["score"]);
    EXPECT_EQ(j["level"], last["level"]);
    EXPECT_EQ(j["version"], 1);
    EXPECT_TRUE(j["over"].get<bool>());
    EXPECT_GT(j["frames"].get<int>(), 600);
    EXPECT_GT(j["seconds"].get<double>(), 10.0);
    for (const char* key : {"score", "level", "rows", "frames", "seconds", "version"}) EXPECT_TRUE(j.contains(key)) << key;

    // Changed by a byte, cut, or no replay at all: refused with exit code 2, saying which.
    const std::string bytes = support::ReadBytes(file);
    struct Case {
        const char* name;
        std::string content;
        const char* said;
    };
    std::string flipped = bytes;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x04);
    std::string otherVersion = bytes;
    otherVersion[4] = 9;
    const Case cases[] = {
        {"altered", flipped, "(altered)"},
        {"cut", bytes.substr(0, bytes.size() - 3), "(cut)"},
        {"other version", otherVersion, "(other version)"},
        {"too large", bytes + std::string(1024 * 1024, '\0'), "(too large)"},
        {"not a replay", "hello", "(not a replay)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Verified bad = VerifyFile(dir, dir.Write("bad.ornr", c.content));
        EXPECT_EQ(bad.code, 2);
        EXPECT_TRUE(bad.out.empty());
        EXPECT_NE(bad.err.find(c.said), std::string::npos) << bad.err;
    }
    const Verified missing = VerifyFile(dir, dir.File("none.ornr"));
    EXPECT_EQ(missing.code, 2);
}

TEST(ReplayProgram, AReplayLineBeforeAnyGameStopsTheSession) {
    support::TempDir dir;
    const support::Session s = support::RunSession(dir, "{}", "frames 1\nreplay " + dir.File("x.ornr") + "\n", 1);
    EXPECT_EQ(s.code, 1);
    EXPECT_NE(s.err.find("no game has been played yet"), std::string::npos) << s.err;
}
