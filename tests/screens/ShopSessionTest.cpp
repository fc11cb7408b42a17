/*
 * Runs the built program as a child process with a script of clicks and answers, then checks the
 * state it dumped as JSON. The helper writes the script to a temporary folder, sends both output
 * streams to files there and hands back the exit code, the parsed dumps and the error text. The
 * one test declines the video offer, then accepts it, watches the video and answers the notice,
 * with dumps between the steps.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

// A scripted session of the program answers the shop's questions and its reward notice with
// `answer` lines, and sees them under the dump's `dialog` key.
namespace {

struct Session {
    // Stays -1 for a run that ended without a normal exit, such as one killed by a signal.
    int code = -1;
    std::vector<nlohmann::json> dumps;
    std::string err;
};

Session RunShopSession(const support::TempDir& dir, const std::string& script) {
    const std::string scriptFile = dir.Write("session.txt", script);
    const std::string out = dir.File("out.txt"), err = dir.File("err.txt");
    const std::string command = "'" ORNAMO_BINARY "' --headless --seed 3 --script '" + scriptFile + "' --data-dir '" +
                                dir.File("data") + "' >'" + out + "' 2>'" + err + "' </dev/null";
    const int status = std::system(command.c_str());
    Session s;
    // std::system returns a wait status, from which the exit code has to be extracted.
    s.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(support::ReadBytes(out));
    // Every line on standard output has to be a JSON document; parse throws on anything else.
    for (std::string line; std::getline(lines, line);) s.dumps.push_back(nlohmann::json::parse(line));
    s.err = support::ReadBytes(err);
    return s;
}

nlohmann::json Dialog(const std::string& message, int type) {
    return {{"title", "Message"}, {"message", message}, {"type", type}};
}

TEST(ShopSessionTest, TheOfferAndTheRewardNoticeAreAnsweredByTheScript) {
    support::TempDir dir;
    const Session s =
        RunShopSession(dir,
                       "frames 2\nload HomeScene\nwait 1\nclick btnShop\nwait 1\n"
                       // Declined: no video.
                       "click btnVideoOffer\nframes 2\ndump\nanswer negative\nframes 2\ndump\n"
                       // Confirmed and watched to the end: the notice waits for its answer.
                       "click btnVideoOffer\nframes 2\nanswer positive\nwait 6\nclick btnCloseAd\nframes 2\ndump\n"
                       "answer positive\nframes 2\ndump\n");
    ASSERT_EQ(s.code, 0) << s.err;
    ASSERT_EQ(s.dumps.size(), 4u);
    const std::string question = "Do you really want to watch video to been reward 20 diamonds?";
    EXPECT_EQ(s.dumps[0]["dialog"], Dialog(question, 1));
    EXPECT_TRUE(s.dumps[1]["dialog"].is_null());
    EXPECT_TRUE(s.dumps[1]["ads"]["interstitial"].is_null()) << "declined: no video";
    // The balance after the refusal is the base; the 20 diamonds are already there while the
    // notice still waits.
    const int before = s.dumps[1]["coins"].get<int>();
    EXPECT_EQ(s.dumps[2]["dialog"], Dialog("You rewarded +20 diamonds", 0));
    EXPECT_EQ(s.dumps[2]["coins"], before + 20);
    EXPECT_TRUE(s.dumps[3]["dialog"].is_null());
    EXPECT_TRUE(s.dumps[3]["shop"]);
}

}  // namespace
