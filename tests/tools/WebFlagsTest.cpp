/*
 * Runs the flag tool as a separate process on small SVG files written into a temporary folder,
 * then judges it by its exit code, its stderr text and the PNG files it leaves. One test covers a
 * good run, decoding the images to compare size and colour; the other covers runs that must fail.
 * Both go through the same helper, which hands back the code and the error text together.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/render/ImageDecode.h"
#include "tests/support/TempDir.h"

namespace {

using support::TempDir;

struct RunResult {
    int code = -1;
    std::string err;
};

// Runs the flag tool with the arguments (already quoted); its output stays in the folder.
RunResult RunFlags(const TempDir& dir, const std::string& args) {
    // Each run in the same folder overwrites this file, so err holds the last run's messages
    // alone.
    const std::string err = dir.File("stderr.txt");
    const std::string command = "timeout 60 '" ORNAMO_WEB_FLAGS_BINARY "' " + args + " >/dev/null 2>'" + err + "' </dev/null";
    const int status = std::system(command.c_str());
    // A tool that hangs is stopped after 60 seconds and shows up as timeout's own exit code, 124;
    // -1 means the shell itself did not exit normally.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, support::ReadBytes(err)};
}

std::string Rect(int w, int h, const char* fill) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" +
           std::to_string(h) + "\"><rect width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) +
           "\" fill=\"" + fill + "\"/></svg>";
}

std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // Directory iteration has no set order, so the names are sorted before a test compares them
    // with a list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WebFlags, EveryFlagIsDrawnAtTheHeightAskedInItsProportions) {
    TempDir dir("ornamo-web-flags");
    std::filesystem::create_directory(dir.Path() / "svg");
    dir.Write("svg/aa.svg", Rect(640, 480, "#ff0000"));
    dir.Write("svg/bb.svg", Rect(10, 10, "#0000ff"));
    // Not a flag of a code: left out.
    dir.Write("svg/_basque.svg", Rect(4, 3, "#00ff00"));
    // Three letters, a capital letter and another extension are each tried once.
    dir.Write("svg/abc.svg", Rect(4, 3, "#00ff00"));
    dir.Write("svg/Cc.svg", Rect(4, 3, "#00ff00"));
    dir.Write("svg/dd.png", "not read");
    // The test does not create this folder, so the tool has to.
    const std::string out = dir.File("png");
    const RunResult r = RunFlags(dir, "'" + dir.File("svg") + "' '" + out + "' 72");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Names(out), (std::vector<std::string>{"aa.png", "bb.png"}));
    struct Expect {
        const char* file;
        int width;
        uint32_t pixel;
    };
    // Width follows the drawing's proportions: 640 * 72 / 480 = 96. Pixels hold red in the lowest
    // byte and alpha in the highest, so #ff0000 reads as 0xff0000ff.
    for (const Expect& e : {Expect{"aa.png", 96, 0xff0000ffu}, Expect{"bb.png", 72, 0xffff0000u}}) {
        SCOPED_TRACE(e.file);
        const auto pixels = platform::DecodeImageFile(out + "/" + e.file);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(pixels->width, e.width);
        EXPECT_EQ(pixels->height, 72);
        for (const uint32_t p : pixels->pixels) ASSERT_EQ(p, e.pixel);
    }
}

TEST(WebFlags, AFlagThatCannotBeDrawnOrNoFlagAtAllFails) {
    TempDir dir("ornamo-web-flags");
    std::filesystem::create_directory(dir.Path() / "svg");
    std::filesystem::create_directory(dir.Path() / "none");
    dir.Write("svg/aa.svg", Rect(4, 3, "#ff0000"));
    // The broken file sits beside a good one: a single failure must fail the run and be named.
    dir.Write("svg/zz.svg", "<svg");
    RunResult r = RunFlags(dir, "'" + dir.File("svg") + "' '" + dir.File("png") + "' 72");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("zz.svg"), std::string::npos) << r.err;

    r = RunFlags(dir, "'" + dir.File("none") + "' '" + dir.File("png2") + "' 72");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("no flag"), std::string::npos) << r.err;
    r = RunFlags(dir, "'" + dir.File("missing") + "' '" + dir.File("png3") + "' 72");
    EXPECT_EQ(r.code, 1) << r.err;

    // Bad arguments exit with 2, apart from the 1 of a run that failed on its input.
    for (const char* height : {"0", "7", "1025", "tall"}) {
        r = RunFlags(dir, "'" + dir.File("svg") + "' '" + dir.File("png4") + "' " + height);
        EXPECT_EQ(r.code, 2) << height;
    }
    EXPECT_EQ(RunFlags(dir, "").code, 2);
}

}  // namespace
