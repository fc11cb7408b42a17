/*
 * Checks which settings texts AppSettings::Parse accepts, what it says about the ones it refuses,
 * and which folder DefaultDataDir picks. A refusal shows as an empty optional plus a message in
 * the caller's error string, so the tests look at both. The accept-or-refuse pairs run as
 * parameterised tests, while the exact messages have a table of their own. The folder tests change
 * environment variables, so each body runs in a forked child and reports back through its exit
 * code.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "framework/AppSettings.h"
#include "tests/support/TempDir.h"

namespace {

using KestrelGame::AppSettings;

struct SettingsCase {
    const char* text;
    bool usable;
};

class SettingsText : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsText, IsCheckedForItsJsonTypeAndRangeBeforeItIsNarrowed) {
    std::string error;
    const auto settings = AppSettings::Parse(GetParam().text, error);
    EXPECT_EQ(settings.has_value(), GetParam().usable) << GetParam().text << ": " << error;
    if (!settings) {
        EXPECT_FALSE(error.empty());
    }
}

// A file the game refuses says where, in a person's words, never in the parser's.
TEST(SettingsText, ARefusedFileSaysWhereInPlainWords) {
    struct Case {
        const char* text;
        const char* says;
    };
    // Columns count from 1. In the first text the missing comma shows only once the next key has
    // been read: two spaces plus the 18 characters of the quoted key end at column 20. In the
    // second, the stray x itself stands at column 18. 1e400 is valid JSON but beyond the range of
    // a double.
    const Case cases[] = {
        {"{\n  \"databaseUrl\": \"http://127.0.0.1:9000\"\n  \"leaderboardTable\": \"Top\"\n}", "line 3, column 20:"},
        {"{\n  \"databaseUrl\": x\n}", "line 2, column 18:"},
        {"{\"databaseUrl\": \"a\",", "the text ends before the settings are closed"},
        {"{\n\n  \"colour\": 1\n}", "line 3: \"colour\" is not a setting of this game"},
        {"{\n  \"windowWidth\": 12\n}", "line 2: windowWidth is not a whole number from 180 to 8192"},
        {"[1, 2]", "not one JSON object"},
        {"{\"windowWidth\": 1e400}", "a number in the settings is too large to be read"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(AppSettings::Parse(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.text << " -> " << error;
        EXPECT_EQ(error.find("json.exception"), std::string::npos) << error;
        EXPECT_EQ(error.find("parse_error"), std::string::npos) << error;
    }
}

// A range check made after narrowing to 32 bits would let some of these through: -4294966846 is
// -2^32 + 450, so its low 32 bits read as 450, just as for 2^32 + 450. 450.0 is refused although
// it is whole, because the JSON type counts. 179 is one below the smallest width, and an empty
// object passes because no setting is required.
INSTANTIATE_TEST_SUITE_P(
    Framework, SettingsText,
    ::testing::Values(SettingsCase{R"({"windowWidth":450,"windowHeight":800,"httpTimeoutSeconds":5})", true},
                      SettingsCase{R"({"windowWidth":4294967746})", false},  // 2^32 + 450
                      SettingsCase{R"({"windowWidth":18446744073709551615})", false},
                      SettingsCase{R"({"windowWidth":-4294966846})", false},
                      SettingsCase{R"({"windowWidth":450.9})", false}, SettingsCase{R"({"windowWidth":450.0})", false},
                      SettingsCase{R"({"windowWidth":true})", false}, SettingsCase{R"({"windowWidth":"450"})", false},
                      SettingsCase{R"({"windowWidth":179})", false}, SettingsCase{R"({"httpTimeoutSeconds":0})", false},
                      SettingsCase{R"({"httpTimeoutSeconds":601})", false}, SettingsCase{R"({"dataDir":5})", false},
                      SettingsCase{R"({"databaseUrl":null})", false}, SettingsCase{R"({"speed":1})", false},
                      SettingsCase{R"([])", false}, SettingsCase{R"({})", true}));

// 8192 is the largest width allowed and 1 the next timeout above the refused 0, so this also shows
// that both limits are inclusive.
TEST(AppSettingsTest, ValuesReadAreTheValuesWritten) {
    std::string error;
    const auto s = AppSettings::Parse(R"({"windowWidth":8192,"windowHeight":320,"httpTimeoutSeconds":1,)"
                                      R"("dataDir":"/tmp/x","databaseUrl":"http://127.0.0.1:9"})",
                                      error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->windowWidth, 8192);
    EXPECT_EQ(s->windowHeight, 320);
    EXPECT_EQ(s->httpTimeoutSeconds, 1);
    EXPECT_EQ(s->dataDir, "/tmp/x");
    EXPECT_EQ(s->databaseUrl, "http://127.0.0.1:9");
}

TEST(AppSettingsTest, AFolderIsNotASettingsFile) {
    support::TempDir dir;
    std::string error;
    EXPECT_FALSE(AppSettings::Load(dir.Path().string(), error));
    EXPECT_FALSE(error.empty());
}

// Runs in a child, since it changes the environment.
int InChild(int (*body)()) {
    const pid_t pid = fork();
    // _exit skips the exit handlers and stream buffers copied from the parent, which would
    // otherwise run or print twice. The body's result must lie within 0 to 255 to survive as an
    // exit status.
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which no body here returns, so a crash cannot pass for a
    // result.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The codes tell which step failed: 10 for no password entry, 11 for no folder, 12 for a different
// folder.
TEST(AppSettingsTest, WithoutHomeOrXdgTheDataFolderComesFromThePasswordDatabase) {
    EXPECT_EQ(InChild([] {
                  unsetenv("XDG_DATA_HOME");
                  unsetenv("HOME");
                  passwd* entry = getpwuid(getuid());
                  if (entry == nullptr) return 10;
                  std::string error;
                  const auto dir = AppSettings::DefaultDataDir(error);
                  if (!dir) return 11;
                  return *dir == std::string(entry->pw_dir) + "/.local/share/ornamo" ? 0 : 12;
              }),
              0);
    // The unset calls above touched only the first child, so this one starts from the parent's
    // environment again. The game's folder goes directly under XDG_DATA_HOME, without
    // .local/share.
    EXPECT_EQ(InChild([] {
                  setenv("XDG_DATA_HOME", "/srv/data", 1);
                  std::string error;
                  const auto dir = AppSettings::DefaultDataDir(error);
                  return dir && *dir == "/srv/data/ornamo" ? 0 : 1;
              }),
              0);
}

}  // namespace
