/*
 * Tests the desktop social login and its requests against a fake server on the loopback, together
 * with the text and address helpers they rely on. Requests return at once and answer through
 * callbacks while frames run, so tests start a request, run frames until the result arrives and
 * then examine it. The server answers in real time while polling waits follow the game's clock,
 * which is why the waiting helper both runs frames and sleeps. The server's list of requests shows
 * what was sent, in which order and with which authorization. The last tests call the helpers
 * directly and need no server.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <algorithm>

#include "engine/Engine.h"
#include "engine/Text.h"
#include "sdk/DesktopSocial.h"
#include "sdk/TextSafety.h"
#include "tests/support/FakeSocialServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Pictures.h"
#include "tests/support/World.h"

namespace {

using Outcome = support::FakeSocialServer::Outcome;

// Frames until `done` holds, giving the loopback server real time to answer.
template <class Pred>
bool RunUntil(support::World& world, Pred done, int maxFrames = 3000) {
    // The condition is tested before each frame, so one that already holds costs no frame. With a
    // sleep of 1 ms per round, the default 3000 rounds allow at least three real seconds.
    for (int i = 0; i < maxFrames; ++i) {
        if (done()) return true;
        world.Frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Looks once more, so that a result brought by the last frame still counts.
    return done();
}

// The order of the members matters: the client is built from the server's address, and since
// members are destroyed in reverse, it goes before the server and the world.
struct SocialFixture : ::testing::Test {
    support::World world;
    support::FakeSocialServer server;
    sdk::DesktopSocial social{server.Root()};
    std::optional<sdk::LoginResult> login;

    // Returns at once; `login` stays empty until the callback fills it during a later frame.
    void LogIn() {
        social.LogInWithReadPermissions({"public_profile"}, [this](const sdk::LoginResult& r) { login = r; });
    }
    // Waits for the answer before returning, because the callback writes into a local variable. If
    // the wait runs out, the result is empty, so callers check it before they read it.
    std::optional<sdk::GraphResult> Graph(const std::string& path) {
        std::optional<sdk::GraphResult> result;
        social.API(path, [&result](const sdk::GraphResult& r) { result = r; });
        EXPECT_TRUE(RunUntil(world, [&] { return result.has_value(); })) << path;
        return result;
    }
};

TEST_F(SocialFixture, DeviceLoginEndsAsTheNetworkSays) {
    struct Case {
        Outcome outcome;
        bool loggedIn;
        const char* errorPart;
    };
    const Case cases[] = {
        {Outcome::Confirm, true, ""}, {Outcome::Decline, false, "declined"}, {Outcome::Expire, false, "expired"}};
    // Each case has its own world, server and client, so that neither a login nor a poll count
    // carries over from the case before.
    for (const Case& c : cases) {
        support::World w;
        support::FakeSocialServer s;
        s.outcome = c.outcome;
        // Two answers of "not yet" and then the final one, which makes the three polls counted
        // below.
        s.pendingPolls = 2;
        sdk::DesktopSocial desktop(s.Root());
        std::optional<sdk::LoginResult> result;
        desktop.LogInWithReadPermissions({"public_profile"}, [&result](const sdk::LoginResult& r) { result = r; });
        EXPECT_FALSE(result) << "the callback never runs inside the call";

        // While the network waits for the player, the game shows the code and the address.
        ASSERT_TRUE(RunUntil(w, [&] { return !desktop.PendingLoginCode().empty(); }));
        EXPECT_EQ(desktop.PendingLoginCode(), support::FakeSocialServer::USER_CODE);
        engine::Object* panel = w->FindActive("SocialLogin");
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(w->FindActive("code")->GetComponent<engine::Text>()->text, support::FakeSocialServer::USER_CODE);
        EXPECT_EQ(w->FindActive("address")->GetComponent<engine::Text>()->text, "https://social.example/device");

        // Far more frames than usual, because the login waits out its polling interval on the
        // game's clock between polls.
        ASSERT_TRUE(RunUntil(
            w, [&] { return result.has_value(); }, 20000));
        EXPECT_EQ(desktop.IsLoggedIn(), c.loggedIn);
        // An empty part is found in any string, so for the confirmed login this line proves
        // nothing; the next one does, by asking for an empty error.
        EXPECT_EQ(result->error.find(c.errorPart) != std::string::npos, true) << result->error;
        EXPECT_EQ(result->error.empty(), c.loggedIn);
        if (!c.loggedIn) {
            // Searching backwards from position 0 can match only at the start, so this asks
            // whether the error begins with the lead.
            EXPECT_EQ(result->error.rfind(sdk::DesktopSocial::ERROR_LEAD, 0), 0u) << result->error;
        }
        EXPECT_EQ(desktop.AccessTokenUserId(), c.loggedIn ? "1001" : "");
        EXPECT_EQ(s.Polls(), 3) << "polled until the answer was final";
        EXPECT_TRUE(desktop.PendingLoginCode().empty());
        // The panel is looked for after one more frame, which gives its removal time to take
        // effect.
        w.Frames(1);
        EXPECT_EQ(w->FindActive("SocialLogin"), nullptr);
    }
}

TEST_F(SocialFixture, PollingKeepsTheIntervalTheNetworkAsked) {
    server.interval = 2;
    server.pendingPolls = 1;
    LogIn();
    ASSERT_TRUE(RunUntil(
        world, [&] { return login.has_value(); }, 20000));
    // Two polls two seconds apart after the code: at least four seconds of the game's clock.
    EXPECT_GE(world->ClockNow() - platform::HeadlessPlatform::START_CLOCK, 4.0);
    EXPECT_TRUE(social.IsLoggedIn());
}

TEST_F(SocialFixture, TheAccessTokenStaysOutOfAddressesLogsAndRedirects) {
    // Capturing starts before the login, so that the lines written while the token is being
    // fetched are examined too.
    support::LogCapture log;
    // Only this id has a picture. The other one asked for below has none, which brings out the
    // failure that gets logged.
    server.pictures["1001"] = support::EncodePicture(16, 16);
    LogIn();
    ASSERT_TRUE(RunUntil(
        world, [&] { return login.has_value(); }, 20000));
    ASSERT_TRUE(social.IsLoggedIn());
    auto me = Graph("/me?fields=name");
    ASSERT_TRUE(me);
    EXPECT_FALSE(me->error);
    EXPECT_EQ(me->resultDictionary.value("name", ""), "Ada");
    auto picture = Graph("/1001/picture?type=square&height=128&width=128");
    ASSERT_TRUE(picture && picture->texture);
    auto missing = Graph("/2002/picture?type=square");  // 404 after the redirect: logged as a failure
    ASSERT_TRUE(missing && missing->error);

    const std::string token = support::FakeSocialServer::TOKEN;
    for (const auto& seen : server.Requests()) {
        EXPECT_EQ(seen.path.find(token), std::string::npos) << seen.path;
        // Three kinds of request are told apart: picture files behind the redirect must carry no
        // authorization, other GETs must carry the token in the header, and the remaining methods
        // are checked for their address alone.
        if (seen.path.rfind("/img/", 0) == 0) {
            EXPECT_TRUE(seen.authorization.empty()) << "the picture's host never gets the token";
        } else if (seen.method == "GET") {
            EXPECT_EQ(seen.authorization, "Bearer " + token) << seen.path;
        }
    }
    for (const auto& line : log.Lines()) EXPECT_EQ(line.text.find(token), std::string::npos) << line.text;
}

TEST_F(SocialFixture, PicturesGoAFewAtATimeInOrderAndAreKeptForTheRun) {
    constexpr int ROWS = 12;
    // Sized before the first request, as each callback writes to its own place by index and the
    // vector must not move or grow meanwhile.
    std::vector<std::optional<sdk::GraphResult>> results(ROWS);
    for (int i = 0; i < ROWS; ++i) {
        const std::string id = "p" + std::to_string(i);
        server.pictures[id] = support::EncodePicture(8, 8);
        social.API("/" + id + "/picture?type=square", [&results, i](const sdk::GraphResult& r) { results[i] = r; });
    }
    // Four under way at once, the rest waiting their turn.
    EXPECT_EQ(world->RequestsInFlight(), sdk::DesktopSocial::MAX_PICTURES_IN_FLIGHT);
    ASSERT_TRUE(RunUntil(world, [&] {
        for (const auto& r : results)
            if (!r) return false;
        return true;
    }));
    for (const auto& r : results) EXPECT_TRUE(r->texture) << (r->error ? *r->error : "");
    // Picks the id out of each picture address: in "/p3/picture" the second slash is at 3, so two
    // characters are taken from position 1, giving "p3".
    std::vector<std::string> asked;
    for (const auto& seen : server.Requests())
        if (seen.path.find("/picture") != std::string::npos) asked.push_back(seen.path.substr(1, seen.path.find('/', 1) - 1));
    // One request for each row, so none was sent twice or left out.
    ASSERT_EQ(asked.size(), static_cast<size_t>(ROWS));
    // Started in the order asked; the server sees those under way together in any order, so each
    // arrives within three places of its own.
    for (int i = 0; i < ROWS; ++i) {
        // An id that never arrived would give 12, the end of the list, and not a position.
        const auto at = std::find(asked.begin(), asked.end(), "p" + std::to_string(i)) - asked.begin();
        EXPECT_LE(std::abs(static_cast<int>(at) - i), 3) << "p" << i << " arrived " << at << "th";
    }

    // Asked again (the board opened a second time): answered from memory, in a later frame.
    const size_t before = server.Requests().size();
    auto again = Graph("/p3/picture?type=square");
    ASSERT_TRUE(again && again->texture);
    // The width of the picture encoded above, so the kept answer is a real texture and not an
    // empty one.
    EXPECT_EQ(again->texture->width, 8);
    EXPECT_EQ(server.Requests().size(), before) << "a kept picture is not fetched again";
    // A failure is not kept: the next ask goes to the network again.
    auto missing = Graph("/nobody/picture");
    ASSERT_TRUE(missing && missing->error);
    auto missingAgain = Graph("/nobody/picture");
    ASSERT_TRUE(missingAgain && missingAgain->error);
    int asks = 0;
    for (const auto& seen : server.Requests()) asks += seen.path == "/nobody/picture" ? 1 : 0;
    EXPECT_EQ(asks, 2);

    // A picture path is one segment that is not empty, then exactly "picture", with or without a
    // query. An empty id, a second segment or a longer last word makes it something else.
    EXPECT_TRUE(sdk::IsPicturePath("/1001/picture?type=square&height=128&width=128"));
    EXPECT_TRUE(sdk::IsPicturePath("/k2/picture"));
    EXPECT_FALSE(sdk::IsPicturePath("/me?fields=name"));
    EXPECT_FALSE(sdk::IsPicturePath("//picture"));
    EXPECT_FALSE(sdk::IsPicturePath("/a/b/picture"));
    EXPECT_FALSE(sdk::IsPicturePath("/a/pictures"));
}

TEST_F(SocialFixture, PicturesFollowAtMostThreeRedirectsAndOnlySafeOnes) {
    // This address keeps redirecting to itself, so the limit alone ends the request.
    auto loop = Graph("/loop/picture");
    ASSERT_TRUE(loop && loop->error);
    EXPECT_EQ(*loop->error, "Too many redirects.");
    int loops = 0;
    for (const auto& seen : server.Requests()) loops += seen.path == "/loop/picture" ? 1 : 0;
    // The first request and then one for each redirect followed; the redirect after those is
    // refused without being fetched.
    EXPECT_EQ(loops, 1 + sdk::DesktopSocial::MAX_REDIRECTS);

    auto away = Graph("/away/picture");
    ASSERT_TRUE(away && away->error);
    EXPECT_FALSE(away->texture);

    // Any host may be reached over https, but plain http only on this machine, and the scheme may
    // be in capitals.
    EXPECT_TRUE(sdk::RedirectAllowed("https://cdn.example/p.png"));
    EXPECT_TRUE(sdk::RedirectAllowed("http://127.0.0.1:8080/p.png"));
    EXPECT_TRUE(sdk::RedirectAllowed("HTTP://localhost/p.png"));
    EXPECT_FALSE(sdk::RedirectAllowed("http://cdn.example/p.png"));
    // What stands before the @ is a user name, so the host here is evil.example. In the next
    // address the loopback numbers are just the first labels of a longer host name. Comparing only
    // the start of the address would let both through.
    EXPECT_FALSE(sdk::RedirectAllowed("http://127.0.0.1@evil.example/p.png"));
    EXPECT_FALSE(sdk::RedirectAllowed("http://127.0.0.1.evil.example/p.png"));
    // Other schemes are refused even when they point at this machine.
    EXPECT_FALSE(sdk::RedirectAllowed("file:///etc/passwd"));
    EXPECT_FALSE(sdk::RedirectAllowed("ftp://127.0.0.1/p.png"));
}

TEST_F(SocialFixture, CancellingTheLoginPanelEndsTheLogin) {
    // So many pending answers that the network cannot end the login within the test; only the
    // cancel button can.
    server.pendingPolls = 1000000;
    LogIn();
    ASSERT_TRUE(RunUntil(world, [&] { return world->FindButton("btnSocialCancel") != nullptr; }));
    engine::Button* cancel = world->FindButton("btnSocialCancel");
    world->PressButton(*cancel);
    world->ReleaseButton(*cancel, true);
    ASSERT_TRUE(RunUntil(world, [&] { return login.has_value(); }));
    EXPECT_TRUE(login->cancelled);
    // A cancelled login has its flag set and no error text, which keeps it apart from one that was
    // declined or expired.
    EXPECT_EQ(login->error, "");
    EXPECT_FALSE(social.IsLoggedIn());
}

TEST(SocialTest, WithoutAnEndpointLoggingInFailsClearly) {
    support::World world;
    sdk::DesktopSocial social("");
    std::optional<sdk::LoginResult> login;
    std::optional<sdk::GraphResult> graph;
    social.LogInWithReadPermissions({"public_profile"}, [&](const sdk::LoginResult& r) { login = r; });
    social.API("/me?fields=name", [&](const sdk::GraphResult& r) { graph = r; });
    // Even a failure known at once is not reported inside the call, so a caller never has its
    // callback run before the call returns.
    EXPECT_FALSE(login);
    // Two frames are enough, as there is no server to wait for.
    world.Frames(2);
    ASSERT_TRUE(login && graph);
    EXPECT_EQ(login->error, std::string(sdk::DesktopSocial::ERROR_LEAD) + sdk::DesktopSocial::NOT_SET_UP);
    EXPECT_TRUE(graph->error);
    EXPECT_FALSE(social.IsLoggedIn());
    EXPECT_EQ(world->FindActive("(social)"), nullptr) << "nothing was requested";
}

TEST(SocialTest, DeviceCodeAnswersAreCheckedAndCleaned) {
    // Refused in turn: JSON that is not an object, an object with fields missing, and a code that
    // is a number where text is needed.
    EXPECT_FALSE(sdk::ReadDeviceCode("null"));
    EXPECT_FALSE(sdk::ReadDeviceCode("{\"code\":\"x\"}"));
    EXPECT_FALSE(sdk::ReadDeviceCode("{\"code\":7,\"user_code\":\"A\",\"verification_uri\":\"u\"}"));
    // The doubled backslashes leave the escapes to the JSON parser, so the zero character does not
    // end the C++ literal early. Each of the two control characters becomes a space, which gives
    // "AB  CD". The interval of 0.001 is raised to the minimum, so that the server cannot make the
    // game poll without pause, and the huge expiry is lowered to the maximum.
    auto d = sdk::ReadDeviceCode(
        "{\"code\":\"c\",\"user_code\":\"AB\\u0007\\u0000CD\",\"verification_uri\":\"https://x\",\"interval\":0.001,"
        "\"expires_in\":1e300}");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->userCode, "AB  CD");
    EXPECT_EQ(d->interval, sdk::DesktopSocial::MIN_INTERVAL);
    EXPECT_EQ(d->expiresIn, sdk::DesktopSocial::MAX_EXPIRY);
}

// The limit counts characters, not bytes, and includes the ellipsis: ten letters with a limit of 5
// keep four, and four letters of two bytes each with a limit of 3 keep two. Each malformed stretch
// in the table, whether one, two or three bytes long, becomes a single replacement character.
TEST(TextSafetyTest, NamesBecomeValidTextOfBoundedLength) {
    struct Case {
        std::string in;
        size_t max;
        std::string out;
    };
    const Case cases[] = {
        {"Ada", 20, "Ada"},
        {"Zo\xC3\xAB", 20, "Zo\xC3\xAB"},
        {"bad\xFF"
         "byte",
         20,
         "bad\xEF\xBF\xBD"
         "byte"},
        {"cut\xE2\x82", 20, "cut\xEF\xBF\xBD"},
        {"over\xC0\xAFlong", 20, "over\xEF\xBF\xBDlong"},
        {"sur\xED\xA0\x80rogate", 20,
         "sur\xEF\xBF\xBD"
         "rogate"},
        {"tab\tand\nline", 20, "tab and line"},
        {"abcdefghij", 5, "abcd\xE2\x80\xA6"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 3, "\xC3\xA9\xC3\xA9\xE2\x80\xA6"},
    };
    for (const Case& c : cases) EXPECT_EQ(sdk::CutText(c.in, c.max), c.out) << c.in;
}

TEST(TextSafetyTest, OnlyPlainIdsReachAnAddress) {
    // Ids go into request paths, so just ASCII letters and digits pass; a slash, dot, percent sign
    // or question mark could change which address is asked.
    for (const char* good : {"1001", "abcXYZ0189"}) EXPECT_TRUE(sdk::IsPlainId(good)) << good;
    for (const char* bad : {"", "../1001", "10 01", "1001/picture", "a%2F", "id?x=1", "\xC3\xA9"})
        EXPECT_FALSE(sdk::IsPlainId(bad)) << bad;
    // Length is limited as well: 65 digits are refused although every one of them is allowed.
    EXPECT_FALSE(sdk::IsPlainId(std::string(65, '1')));
    EXPECT_EQ(sdk::EncodePathSegment("a/b c?%"), "a%2Fb%20c%3F%25");
    // Takes what follows the first 8 characters. A start past the end gives an empty string, where
    // substr would throw.
    EXPECT_EQ(sdk::TailFrom("0123456789", 8), "89");
    EXPECT_EQ(sdk::TailFrom("short", 50), "");
}

TEST(SocialPanel, TheLoginAddressWrapsWithoutLosingAnything) {
    struct Case {
        const char* address;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"https://social.example/device", {"https://social.example/device"}},
        {"", {""}},
        {"https://www.social-network.example/device/login?flow=tv",
         {"https://www.social-network.", "example/device/login?flow=tv"}},
        {"https://a.example/abcdefghijklmnopqrstuvwxyz0123456789",
         {"https://a.example/", "abcdefghijklmnopqrstuvwxyz0123", "456789"}},
        {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "xxxxxxxxxxxxxxx"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const std::vector<std::string> lines = sdk::WrapAddress(c.address, 30);
        EXPECT_EQ(lines, c.lines);
        std::string joined;
        for (const auto& l : lines) {
            EXPECT_LE(l.size(), 30u);
            joined += l;
        }
        // The player may have to type the address, so the joined lines must give it back exactly,
        // with no hyphen or space added at a break.
        EXPECT_EQ(joined, c.address);
    }
}

}  // namespace
