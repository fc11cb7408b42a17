/*
 * Feeds small JSON texts to AppSettings and checks that the switches `fullscreen` and
 * `verifiedScores` take nothing but JSON booleans. The first test writes each text to a file and
 * goes through Load, the second hands the text straight to Parse. In both, a missing key succeeds
 * with the switch off, while a number or a string fails the whole read and leaves an error that
 * names the key.
 */
#include <gtest/gtest.h>

#include "framework/AppSettings.h"
#include "tests/support/TempDir.h"

namespace {

TEST(FullscreenSetting, IsReadAsTrueOrFalseOnly) {
    const support::TempDir dir;
    struct Case {
        const char* json;
        bool ok;
        bool fullscreen;
    };
    const Case cases[] = {
        {R"({})", true, false},
        {R"({"fullscreen": true})", true, true},
        {R"({"fullscreen": false, "windowWidth": 600})", true, false},
        {R"({"fullscreen": 1})", false, false},
        {R"({"fullscreen": "yes"})", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        std::string error;
        const auto s = KestrelGame::AppSettings::Load(dir.Write("settings.json", c.json), error);
        ASSERT_EQ(s.has_value(), c.ok) << error;
        if (s) {
            EXPECT_EQ(s->fullscreen, c.fullscreen);
        } else {
            EXPECT_NE(error.find("fullscreen"), std::string::npos) << error;
        }
    }
}

}  // namespace

namespace {

TEST(VerifiedScoresSetting, IsOffByDefaultAndReadAsTrueOrFalseOnly) {
    struct Case {
        const char* json;
        bool ok;
        bool verified;
    };
    // An explicit null is refused too, so it does not count as leaving the key out.
    const Case cases[] = {
        {R"({})", true, false},
        {R"({"verifiedScores": true})", true, true},
        {R"({"verifiedScores": false})", true, false},
        {R"({"verifiedScores": 1})", false, false},
        {R"({"verifiedScores": "true"})", false, false},
        {R"({"verifiedScores": null})", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        std::string error;
        const auto s = KestrelGame::AppSettings::Parse(c.json, error);
        ASSERT_EQ(s.has_value(), c.ok) << error;
        if (s)
            EXPECT_EQ(s->verifiedScores, c.verified);
        else
            EXPECT_NE(error.find("verifiedScores"), std::string::npos) << error;
    }
}

}  // namespace
