/*
 * Checks the text rules that HTTP requests go through: spotting line breaks and NULs, matching a
 * header line by its name, and ending a failed request. The last test hands Fail a request that
 * already holds a status and a body, and reads the warning it logs through a capture set up before
 * the call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/HttpRules.h"
#include "engine/Log.h"
#include "tests/support/LogCapture.h"

namespace http = engine::http;

TEST(HttpRules, LineBreaksAndNulAreFoundAnywhere) {
    EXPECT_FALSE(http::HasControlBreak("http://127.0.0.1/a.json?x=1"));
    EXPECT_TRUE(http::HasControlBreak("http://h/\r\nX-Evil: 1"));
    EXPECT_TRUE(http::HasControlBreak("X: a\nb"));
    // The length is given because the literal alone would end at the NUL and leave just "a".
    EXPECT_TRUE(http::HasControlBreak(std::string("a\0b", 3)));
}

TEST(HttpRules, HeadersAreNamedCaseAsideAndSpacesBeforeTheColon) {
    const std::vector<std::string> lines = {"content-TYPE : text/plain", "Expect:"};
    EXPECT_TRUE(http::HasHeader(lines, "Content-Type"));
    EXPECT_TRUE(http::HasHeader(lines, "expect"));
    EXPECT_FALSE(http::HasHeader(lines, "Content-Length"));
    // The wanted name is a prefix of this one, so the match has to reach the end of the name.
    EXPECT_FALSE(http::HeaderNamed("Content-Typeless: x", "Content-Type"));
    // Without a colon a line names no header, even when its whole text equals the name asked for.
    EXPECT_FALSE(http::HeaderNamed("no colon", "no colon"));
}

// Whatever transport fails it, the log gets the address without its query and no outside
// control characters.
TEST(HttpRules, AFailureEndsTheRequestAndLogsItCleaned) {
    engine::HttpRequest request;
    request.method = engine::HttpRequest::Method::PUT;
    request.url = "http://127.0.0.1:9/Leaderboard/1.json?auth=SECRET";
    // An old status and body are left in, to show that Fail clears them.
    request.status = 200;
    request.response = "old";
    support::LogCapture log;
    http::Fail(request, "refused\n[error] forged\x1b[31m");
    EXPECT_TRUE(request.done);
    EXPECT_EQ(request.status, 0);
    EXPECT_TRUE(request.response.empty());
    EXPECT_EQ(request.error, "refused\n[error] forged\x1b[31m") << "the caller reads the error as it came";
    const std::vector<std::string> warnings = log.Texts(engine::LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("HTTP PUT http://127.0.0.1:9/Leaderboard/1.json failed: ", 0), 0u) << warnings[0];
    EXPECT_EQ(warnings[0].find("SECRET"), std::string::npos);
    EXPECT_EQ(warnings[0].find_first_of("\n\x1b"), std::string::npos) << warnings[0];
}
