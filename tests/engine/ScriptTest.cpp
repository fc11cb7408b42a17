/*
 * Tests session scripts at two levels: the parser called in process, and the built program run
 * through a shell. The parser tests pass text through one helper and look at the steps or at the
 * error, which names the bad line. The program tests write scripts into a temporary folder, run
 * the binary with its output sent to files there, and judge it by exit code and text. Exit code 2
 * stands for a refused command line or script, 1 for a session that failed while running.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless/Script.h"
#include "tests/support/TempDir.h"

namespace {

using platform::ScriptStep;
using Kind = platform::ScriptStep::Kind;

bool KnownScene(std::string_view name) { return name == "Alpha" || name == "Beta"; }

// No value comes back when the text is refused, and the reason is then in `error`. KnownScene
// takes the place of the game's scene list, so `load` can be checked without an engine.
std::optional<std::vector<ScriptStep>> Parse(const std::string& text, std::string& error) {
    std::istringstream in(text);
    return platform::ParseScript(in, error, KnownScene);
}

// ---------------------------------------------------------------- the grammar

TEST(ScriptParseTest, AcceptsEveryCommand) {
    const std::string text =
        "# a session\n"
        "press Left\n"
        "\n"
        "release Left\n"
        "  tap Space  \n"
        "frames 30\r\n"
        "frames 0\n"
        "wait 1.5\n"
        "wait 0.01\n"
        "\t# indented comment\n"
        "click btnPlay\n"
        "click Button With Spaces\n"
        "dump\n"
        "screenshot shots/home.png\n"
        "load Beta\n"
        "tap Escape\n";
    std::string error;
    auto steps = Parse(text, error);
    ASSERT_TRUE(steps) << error;
    ASSERT_EQ(steps->size(), 13u);
    const auto& s = *steps;

    EXPECT_EQ(s[0].kind, Kind::Press);
    EXPECT_EQ(s[0].key, engine::Key::Left);
    EXPECT_EQ(s[0].line, 2);
    EXPECT_EQ(s[1].kind, Kind::Release);
    EXPECT_EQ(s[1].key, engine::Key::Left);
    EXPECT_EQ(s[1].line, 4);
    EXPECT_EQ(s[2].kind, Kind::Tap);
    EXPECT_EQ(s[2].key, engine::Key::Space);
    EXPECT_EQ(s[3].kind, Kind::Frames);
    EXPECT_EQ(s[3].frames, 30);
    EXPECT_EQ(s[4].frames, 0);
    EXPECT_EQ(s[5].kind, Kind::Wait);
    EXPECT_EQ(s[5].frames, 90);  // 1.5 s at 60 frames a second
    // 0.01 s at 60 frames a second is 0.6 of a frame; rounding down would turn a short wait into
    // none.
    EXPECT_EQ(s[6].frames, 1);   // a part of a frame is a whole frame
    EXPECT_EQ(s[7].kind, Kind::Click);
    EXPECT_EQ(s[7].text, "btnPlay");
    EXPECT_EQ(s[7].line, 11);
    EXPECT_EQ(s[8].text, "Button With Spaces");
    EXPECT_EQ(s[9].kind, Kind::Dump);
    EXPECT_EQ(s[10].kind, Kind::Screenshot);
    EXPECT_EQ(s[10].text, "shots/home.png");
    EXPECT_EQ(s[11].kind, Kind::Load);
    EXPECT_EQ(s[11].text, "Beta");
    EXPECT_EQ(s[12].key, engine::Key::Escape);
    EXPECT_EQ(s[12].line, 16);
}

TEST(ScriptParseTest, EveryKeyNameIsAccepted) {
    for (const char* key : {"Left", "Right", "Up", "Down", "A", "D", "S", "W", "Space", "Escape"}) {
        std::string error;
        EXPECT_TRUE(Parse(std::string("tap ") + key + "\n", error)) << key << ": " << error;
    }
}

TEST(ScriptParseTest, EmptyScriptHasNoSteps) {
    std::string error;
    auto steps = Parse("\n# nothing\n\n", error);
    ASSERT_TRUE(steps);
    EXPECT_TRUE(steps->empty());
}

class ScriptBadLine : public ::testing::TestWithParam<const char*> {};

TEST_P(ScriptBadLine, IsRefusedWithItsLineNumber) {
    // The bad line is the fourth; the lines before it are fine.
    const std::string text = std::string("# start\nframes 1\n\n") + GetParam() + "\ndump\n";
    std::string error;
    EXPECT_FALSE(Parse(text, error));
    EXPECT_EQ(error.rfind("line 4:", 0), 0u) << error;
}

// Many of these are forms that the C library's number functions accept: a leading plus, hex,
// exponents, inf, nan, and the vertical tab they skip as white space. The long run of nines does
// not fit in 64 bits, so it must be refused rather than wrap to some smaller count.
INSTANTIATE_TEST_SUITE_P(Engine, ScriptBadLine,
                         ::testing::Values("jump", "Press Left", "press Enter", "press", "tap left", "frames -1",
                                           "frames x", "frames", "frames 1.5", "frames 3 4", "wait abc", "wait",
                                           "wait -1", "load NoSuchScene", "load", "dump extra", "click", "screenshot",
                                           "replay",
                                           // numbers are plain decimals
                                           "frames +5", "frames -0", "frames 0x10", "frames 1e3", "frames \v5",
                                           "frames 100000001", "frames 99999999999999999999999", "wait +1", "wait -0",
                                           "wait 0x1p3", "wait 1e3", "wait inf", "wait nan", "wait 1.",
                                           "wait 1000001"));

TEST(ScriptParseTest, TextAfterANulIsRefused) {
    // The explicit lengths keep the text after the NUL, where a string built from the pointer
    // alone would end. What stands before the NUL is a valid command in both cases, so a parser
    // that stopped there would accept the line.
    for (const std::string& line : {std::string("frames 5\0junk", 14), std::string("click btn\0x", 11)}) {
        std::string error;
        EXPECT_FALSE(Parse("dump\n" + line + "\n", error)) << error;
        EXPECT_EQ(error.rfind("line 2:", 0), 0u) << error;
    }
}

TEST(ScriptParseTest, ALineLongerThan4KBIsRefusedAndQuotedShort) {
    std::string error;
    // Two characters and 4094 more make 4096, the longest line still accepted; the newline is not
    // counted.
    EXPECT_TRUE(Parse("# " + std::string(4094, 'x') + "\n", error)) << error;
    EXPECT_FALSE(Parse("frames 1\nclick " + std::string(5000, 'x') + "\n", error));
    EXPECT_EQ(error.rfind("line 2:", 0), 0u) << error;
    EXPECT_LT(error.size(), 200u) << error;
}

TEST(ScriptParseTest, AnErrorQuotesAtMost80CharactersWithControlCharactersEscaped) {
    std::string error;
    EXPECT_FALSE(Parse("\x1b]0;owned\x07\x1b[31m" + std::string(200, 'z') + "\n", error));
    EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
    EXPECT_EQ(error.find('\x07'), std::string::npos) << error;
    EXPECT_NE(error.find("\\x1b]0;owned\\x07"), std::string::npos) << error;
    // The error is made of the line number, the reason and the quoted line, with a colon and a
    // space between them. The inner find gets past the first separator, the outer one finds the
    // second, and the rest is the quote.
    const auto quoted = error.substr(error.find(": ", error.find(": ") + 2) + 2);
    // The input has three control characters, each written as four characters such as \x1b, which
    // explains the 12 on top of 80; the last 3 are further room.
    EXPECT_LE(quoted.size(), 80u + 3u * 4u + 3u) << quoted;
}

TEST(ScriptParseTest, AScriptLargerThan16MBIsRefused) {
    std::string error;
    std::string text;
    // Each line is a comment of 1003 bytes, far below the line limit, so only the total size can
    // cause the refusal.
    const std::string line = "# " + std::string(1000, 'c') + "\n";
    while (text.size() <= platform::MAX_SCRIPT_BYTES) text += line;
    EXPECT_FALSE(Parse(text, error));
    EXPECT_NE(error.find("16 MB"), std::string::npos) << error;
}

TEST(ScriptParseTest, ANumberIsAPlainDecimal) {
    // The second argument is the largest value allowed, itself included: 4294967295 passes here,
    // while 4294967296 is among the refused ones below.
    EXPECT_EQ(engine::ParseWholeNumber("4294967295", UINT32_MAX), 4294967295u);
    EXPECT_EQ(engine::ParseWholeNumber("007", 10), 7u);
    for (const char* bad : {"", "+5", " 5", "5 ", "-0", "0x10", "4294967296", "1e3", "١"})
        EXPECT_FALSE(engine::ParseWholeNumber(bad, UINT32_MAX)) << bad;
}

// ---------------------------------------------------------------- the program

using support::TempDir;

struct RunResult {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs a shell command with no input, its output and errors kept in files of `dir`.
RunResult RunCommand(const TempDir& dir, const std::string& command) {
    // Each run in the same folder overwrites these two files, so their contents are copied into
    // the result before returning. That lets a test compare two runs.
    const std::string out = dir.File("stdout.txt"), err = dir.File("stderr.txt");
    const int status = std::system((command + " >'" + out + "' 2>'" + err + "' </dev/null").c_str());
    RunResult r;
    // std::system returns a wait status, not an exit code. A shell ended by a signal has no exit
    // code and gives -1, which no normal exit can produce.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = support::ReadBytes(out);
    r.err = support::ReadBytes(err);
    return r;
}

// Runs the program with the arguments (already quoted where needed).
RunResult RunProgram(const TempDir& dir, const std::string& args) {
    return RunCommand(dir, "'" ORNAMO_BINARY "' " + args);
}

// The program failed with exit code 1 and said `part` on stderr.
void ExpectFailedSaying(const RunResult& r, const std::string& part) {
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// press and release take no frame of their own, but a tap takes one. The dumps therefore fall at
// frame 5, at 5 + 3 + 1 + 60 = 69, and at 69 + 1 + 40 = 110.
const char* const SESSION =
    "frames 5\n"
    "dump\n"
    "press Left\n"
    "frames 3\n"
    "release Left\n"
    "tap Space\n"
    "wait 1\n"
    "dump\n"
    "tap Up\n"
    "frames 40\n"
    "dump\n";

TEST(ScriptProgramTest, SameSeedSameDumps) {
    TempDir dir;
    const std::string script = dir.Write("session.txt", SESSION);
    const RunResult first = RunProgram(dir, "--headless --script '" + script + "' --seed 7");
    const RunResult second = RunProgram(dir, "--headless --script '" + script + "' --seed 7");
    ASSERT_EQ(first.code, 0) << first.err;
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(first.out, second.out);

    const auto lines = Lines(first.out);
    ASSERT_EQ(lines.size(), 3u) << first.out;
    std::vector<uint64_t> frames;
    for (const auto& line : lines) {
        // The last argument turns exceptions off: a line that is not JSON gives a discarded value,
        // which is no object, so the assertion below can show the line.
        const auto j = nlohmann::json::parse(line, nullptr, false);
        ASSERT_TRUE(j.is_object()) << line;
        frames.push_back(j.at("frame").get<uint64_t>());
    }
    // 5 frames; 3 held; a tap is one frame; a second is 60.
    EXPECT_EQ(frames, (std::vector<uint64_t>{5, 5 + 3 + 1 + 60, 5 + 3 + 1 + 60 + 1 + 40}));
}

struct UsageCase {
    // Also becomes the test's name through the generator below, so it has to be unique and hold
    // only letters, digits and spaces.
    const char* what;
    std::string args;  // %s stands for the temp folder
};

class ScriptProgramUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(ScriptProgramUsage, ExitsWithTwoAndSaysWhyOnStandardError) {
    TempDir dir;
    dir.Write("good.txt", "frames 1\ndump\n");
    // The dump stands before the bad line, so the empty standard output checked below shows that
    // the whole script is parsed before its first step runs.
    dir.Write("bad.txt", "frames 1\ndump\nfly away\n");
    std::string args = GetParam().args;
    // The search starts again from the front after each replacement, so the loop ends only if the
    // folder's path has no %s of its own.
    for (auto at = args.find("%s"); at != std::string::npos; at = args.find("%s")) args.replace(at, 2, dir.File(""));
    const RunResult r = RunProgram(dir, args);
    EXPECT_EQ(r.code, 2) << GetParam().what;
    EXPECT_FALSE(r.err.empty()) << GetParam().what;
    EXPECT_TRUE(r.out.empty()) << GetParam().what << ": " << r.out;
}

INSTANTIATE_TEST_SUITE_P(Engine, ScriptProgramUsage,
                         ::testing::Values(UsageCase{"unknown line", "--headless --script %sbad.txt"},
                                           UsageCase{"missing script", "--headless --script %snone.txt"},
                                           UsageCase{"unknown argument", "--headless --script %sgood.txt --fast"},
                                           UsageCase{"seed not a number", "--headless --script %sgood.txt --seed abc"},
                                           UsageCase{"negative seed", "--headless --script %sgood.txt --seed -1"},
                                           UsageCase{"seed too large",
                                                     "--headless --script %sgood.txt --seed 4294967296"},
                                           UsageCase{"seed without value", "--headless --script %sgood.txt --seed"},
                                           UsageCase{"seed with a plus", "--headless --script %sgood.txt --seed +5"},
                                           UsageCase{"seed with a space", "--headless --script %sgood.txt --seed ' 5'"},
                                           UsageCase{"seed minus zero", "--headless --script %sgood.txt --seed -0"},
                                           UsageCase{"seed in hex", "--headless --script %sgood.txt --seed 0x10"},
                                           UsageCase{"script is a folder", "--headless --script %s"},
                                           UsageCase{"recording into no folder",
                                                     "--headless --script %sgood.txt --record-audio %sno/such.wav"},
                                           UsageCase{"headless without script", "--headless"},
                                           UsageCase{"script without headless", "--script %sgood.txt"}),
                         [](const auto& info) {
                             // "seed not a number" -> seedNotANumber
                             std::string name;
                             bool upper = false;
                             for (const char* c = info.param.what; *c; ++c) {
                                 if (*c == ' ') {
                                     upper = true;
                                     continue;
                                 }
                                 // toupper is undefined for negative values other than EOF, which
                                 // a plain char may hold, hence the cast.
                                 name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
                                 upper = false;
                             }
                             return name;
                         });

TEST(ScriptProgramTest, UnknownLineNamesTheLine) {
    TempDir dir;
    const std::string script = dir.Write("bad.txt", "frames 1\n\nfly away\n");
    const RunResult r = RunProgram(dir, "--headless --script '" + script + "'");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("line 3"), std::string::npos) << r.err;
}

TEST(ScriptProgramTest, HelpAndVersionExitZero) {
    TempDir dir;
    const RunResult help = RunProgram(dir, "--help");
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("--headless"), std::string::npos) << help.out;
    const RunResult version = RunProgram(dir, "--version");
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out.rfind("ornamo ", 0), 0u) << version.out;
}

TEST(ScriptProgramTest, ScreenshotWritesAPng) {
    TempDir dir;
    const std::string shot = dir.File("shot.png");
    const std::string script = dir.Write("shot.txt", "frames 3\nscreenshot " + shot + "\n");
    const RunResult r = RunProgram(dir, "--headless --script '" + script + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string png = support::ReadBytes(shot);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST(ScriptProgramTest, ScreenshotThatCannotBeWrittenFails) {
    TempDir dir;
    // The missing folder comes to light only when the step runs, so the exit code is 1 and not the
    // 2 of a script refused by the parser; the error still names the script line.
    const std::string script = dir.Write("shot.txt", "screenshot " + dir.File("no/such/folder/shot.png") + "\n");
    const RunResult r = RunProgram(dir, "--headless --script '" + script + "'");
    ExpectFailedSaying(r, "line 1");
}

TEST(ScriptProgramTest, AScriptFileLargerThan16MBIsRefusedBeforeAnythingRuns) {
    TempDir dir;
    const std::string script = dir.File("huge.txt");
    {
        std::ofstream out(script, std::ios::binary);
        // Had any step run before the size was checked, this dump would show on standard output,
        // which has to stay empty.
        out << "dump\n";
        const std::string line = "# " + std::string(4000, 'c') + "\n";
        for (std::size_t written = 0; written <= platform::MAX_SCRIPT_BYTES; written += line.size()) out << line;
    }
    const RunResult r = RunProgram(dir, "--headless --script '" + script + "'");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("16 MB"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
}

// Runs the program under a shell that first limits the size of files it may
// write to `kilobytes`; going past the limit fails the write rather than
// killing the program.
RunResult RunProgramWithFileLimit(const TempDir& dir, int kilobytes, const std::string& args) {
    // Ignoring XFSZ carries over through exec, so a write past the limit returns an error to the
    // program. ulimit -f counts blocks of 512 bytes, hence two for each kilobyte. exec puts the
    // program in the shell's place, which makes its exit code the one reported. The whole command
    // sits in double quotes, so `args` must not contain any.
    return RunCommand(dir, "sh -c \"trap '' XFSZ; ulimit -f " + std::to_string(kilobytes * 2) + "; exec '" +
                               ORNAMO_BINARY "' " + args + "\"");
}

TEST(ScriptProgramTest, AScreenshotThatCannotBeWrittenWholeFailsAndLeavesNoFile) {
    TempDir dir;
    {
        // /dev/full can be opened, but writes to it fail for lack of space. The dump after it must
        // not appear, because a failed step ends the session.
        const std::string script = dir.Write("full.txt", "screenshot /dev/full\ndump\n");
        const RunResult r = RunProgram(dir, "--headless --script '" + script + "'");
        ExpectFailedSaying(r, "line 1");
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    {
        const std::string shot = dir.File("cut.png");
        const std::string script = dir.Write("cut.txt", "frames 3\nscreenshot " + shot + "\ndump\n");
        // 512 bytes: less than any picture of the game.
        const RunResult r = RunProgramWithFileLimit(dir, 0, "--headless --script " + script);
        // The limit also covers the files that take standard output and standard error, so a
        // message may be lost and only the exit code is checked.
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_FALSE(std::filesystem::exists(shot));
    }
}

TEST(ScriptProgramTest, ARecordingGoesToItsFileAsItIsMadeAndStopsTheSessionWhenTheFileIsFull) {
    TempDir dir;
    const std::string wav = dir.File("sound.wav");
    const std::string script = dir.Write("long.txt", "frames 20\ndump\nframes 600\ndump\n");
    // About 6 KB of sound a frame: the limit is reached after the first dump.
    const RunResult r = RunProgramWithFileLimit(dir, 256, "--headless --script " + script + " --record-audio " + wav);
    ExpectFailedSaying(r, "recording");
    EXPECT_EQ(Lines(r.out).size(), 1u) << r.out;  // stopped when the file refused more, not at the end
    EXPECT_FALSE(std::filesystem::exists(wav));

    const RunResult whole = RunProgram(dir, "--headless --script " + script + " --record-audio " + wav);
    ASSERT_EQ(whole.code, 0) << whole.err;
    const std::string bytes = support::ReadBytes(wav);
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    const auto u32 = [&](std::size_t at) {
        uint32_t v = 0;
        // Puts a little-endian number together from its highest byte down: bytes 10 01 00 00 in
        // hex give 0x110, or 272. Without the cast, a byte of 0x80 or more could be sign-extended
        // and spoil the bits above it.
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    // The size at offset 4 leaves out the first 8 bytes of the file, and the one at 40 covers only
    // the sound after the 44-byte header. Both depend on the final length, so they match only if
    // the header is right once the recording has ended.
    EXPECT_EQ(u32(4), bytes.size() - 8);
    EXPECT_EQ(u32(40), bytes.size() - 44);
    // 620 frames of 1/60 s at 44100 stereo frames a second, 4 bytes each.
    EXPECT_NEAR(static_cast<double>(u32(40)), 620.0 / 60.0 * 44100.0 * 4.0, 4.0 * 60.0);
}

TEST(ScriptProgramTest, ARecordingToAFullDeviceFails) {
    TempDir dir;
    const std::string script = dir.Write("s.txt", "frames 200\ndump\n");
    // Opening /dev/full succeeds and only writing fails, so this gets past the start, where a
    // recording into a missing folder ends with 2, and fails during the session with 1.
    const RunResult r = RunProgram(dir, "--headless --script " + script + " --record-audio /dev/full");
    ExpectFailedSaying(r, "recording");
}

}  // namespace
