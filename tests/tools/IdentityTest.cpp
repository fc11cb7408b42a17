/*
 * Checks sign-in end to end: the token functions directly with a fixed clock and key, then a
 * running database server that swaps a social network's access token for its own ID and refresh
 * tokens. The server tests sign in through a fake social network, pass the ID token as the auth
 * parameter of a write, and check which leaderboard records the rules let it change. State that
 * must survive between steps lives beside the server's data file, as a signing key and a file of
 * refresh-token hashes, so the tests that restart the server or forge tokens work on those files.
 * The last test uses a listener that accepts connections but sends nothing, to show that one
 * waiting sign-in does not block other requests.
 */
#include "Identity.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/DbServer.h"
#include "tests/support/FakeSocialServer.h"
#include "tests/support/TempDir.h"

namespace {

using ornamodb::Json;
using support::Wire;

// A fixed time in seconds, passed to VerifyToken, so the expiry cases do not depend on the real
// clock.
constexpr int64_t NOW = 1'700'000'000;
const std::string KEY(32, 'k');

// Builds claims that pass every check as long as exp lies after NOW. iat is five seconds in the
// past, and the social id sits in a one-element array, which is why readers take element [0].
Json Claims(int64_t exp, const std::string& socialId = "1001") {
    return Json{{"iss", ornamodb::TOKEN_ISSUER}, {"aud", ornamodb::TOKEN_AUDIENCE}, {"sub", "u-" + socialId}, {"iat", NOW - 5}, {"exp", exp},
                {"firebase", {{"identities", {{"facebook.com", {socialId}}}}}}};
}

// The token with its claims replaced and its signature kept.
std::string WithClaims(const std::string& token, const Json& claims) {
    // Keeps the header with its dot and the signature with its dot, so "h.c.s" becomes "h.<new
    // claims>.s". The signature then no longer matches what it was made for.
    return token.substr(0, token.find('.') + 1) + ornamodb::Base64Url(claims.dump()) + token.substr(token.rfind('.'));
}

// Starts from one token that verifies, then varies it, so that each refusal can be put down to the
// change its row names.
TEST(IdToken, OnlyAnUnexpiredTokenSignedWithTheKeyIsTaken) {
    const std::string good = ornamodb::SignToken(KEY, Claims(NOW + 60));
    const auto claims = ornamodb::VerifyToken(KEY, good, NOW);
    ASSERT_TRUE(claims.has_value());
    EXPECT_EQ((*claims)["firebase"]["identities"]["facebook.com"][0], "1001");
    const Json auth = ornamodb::AuthOf(*claims);
    EXPECT_EQ(auth["uid"], "u-1001");
    EXPECT_EQ(auth["token"], *claims);

    Json noIssuer = Claims(NOW + 60);
    noIssuer.erase("iss");
    Json noSubject = Claims(NOW + 60);
    noSubject["sub"] = "";
    Json future = Claims(NOW + 9999);
    future["iat"] = NOW + 3600;
    // Ends in a dot with nothing after it, so it still has three parts and cannot be refused
    // merely for its shape.
    const std::string none = ornamodb::Base64Url(R"({"alg":"none","typ":"JWT"})") + "." +
                             ornamodb::Base64Url(Claims(NOW + 60).dump()) + ".";
    const std::string otherAlg = ornamodb::Base64Url(R"({"alg":"HS512"})") + good.substr(good.find('.'));
    // "expired" has exp equal to NOW, so the expiry second itself already counts as too late. The
    // two cuts differ: a 32-byte signature takes 43 characters, so cutting 2 leaves 41, a length
    // no encoding has, while cutting 3 leaves 40, which decode cleanly to 30 bytes. The second
    // therefore tests the comparison of lengths rather than the decoder.
    const std::pair<const char*, std::string> refused[] = {
        {"expired", ornamodb::SignToken(KEY, Claims(NOW))},
        {"signed with another key", ornamodb::SignToken(std::string(32, 'x'), Claims(NOW + 60))},
        {"claims changed", WithClaims(good, Claims(NOW + 60, "2002"))},
        {"signature cut", good.substr(0, good.size() - 2)},
        // Whole bytes of the right signature, but not all of them.
        {"signature cut to its first 30 bytes", good.substr(0, good.size() - 3)},
        {"signature empty", good.substr(0, good.rfind('.') + 1)},
        {"unsigned", none},
        {"another algorithm named", otherAlg},
        {"another issuer", ornamodb::SignToken(KEY, noIssuer)},
        {"no subject", ornamodb::SignToken(KEY, noSubject)},
        {"issued in the future", ornamodb::SignToken(KEY, future)},
        {"empty", ""},
        {"two parts", "abc.def"},
        {"four parts", good + ".x"},
        {"not base64", "a*b.c*d.e*f"},
    };
    for (const auto& [name, token] : refused) EXPECT_FALSE(ornamodb::VerifyToken(KEY, token, NOW)) << name;
}

TEST(IdToken, Base64UrlRoundTripsAndRefusesWhatItNeverWrites) {
    using namespace std::string_literals;
    // Lengths 0 to 5 cover every remainder of the three-byte groups. The last value would need "/"
    // in the ordinary alphabet, and its s suffix keeps the zero byte from ending the string.
    for (const std::string& bytes : {""s, "a"s, "ab"s, "abc"s, "abcd"s, "\xff\xfe\x00\x01\x80"s}) {
        const std::string text = ornamodb::Base64Url(bytes);
        EXPECT_EQ(text.find_first_of("+/="), std::string::npos) << text;
        EXPECT_EQ(ornamodb::FromBase64Url(text), bytes);
    }
    // One character carries only 6 bits, less than a byte; the next three use padding or the
    // ordinary alphabet. "YR" has leftover bits that are not zero: "a" is written "YQ", so
    // accepting "YR" would give one value two spellings.
    for (const char* bad : {"a", "ab=", "a+bc", "a/bc", "YR"}) EXPECT_FALSE(ornamodb::FromBase64Url(bad)) << bad;
}

using support::ShippedRules;

// The access token goes into a form string inside the JSON without being escaped, so a caller can
// pass percent-encoded bytes and have the server decode them.
std::string SignInBody(const std::string& accessToken) {
    return Json{{"postBody", "access_token=" + accessToken + "&providerId=facebook.com"},
                {"requestUri", "http://localhost"},
                {"returnSecureToken", true}}
        .dump();
}

// With exceptions off, a body that is not JSON gives a discarded value instead of throwing, and
// contains() on it is false.
Json Body(const support::WireAnswer& answer) { return Json::parse(answer.body, nullptr, false); }

// Reads error.message of the sign-in answers. If error is absent or a plain string, as in a
// refused write, the whole body is returned, so a failed comparison still shows what came back.
std::string ErrorMessage(const support::WireAnswer& answer) {
    const Json body = Body(answer);
    return body.is_object() && body.contains("error") && body["error"].is_object() ? body["error"].value("message", "")
                                                                                   : answer.body;
}

Json Record(const std::string& id, int score) {
    return Json{{"CountryCode", "SE"}, {"FbId", id}, {"Score", score}, {"UserName", "Ann"}};
}

// A file that cannot be read by stat gives 0, which fails the comparison with 0600 instead of
// passing unnoticed.
unsigned ModeOf(const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

class IdentityServer : public ::testing::Test {
protected:
    // Must stay declared before server, whose options take social.Root(). Members are also
    // destroyed in reverse, so the network outlives the server that calls it.
    support::FakeSocialServer social;
    support::DbServer server{ShippedRules(), {"--social-endpoint", social.Root(), "--api-key", "test-key"}};

    support::WireAnswer SignIn(const std::string& accessToken = support::FakeSocialServer::TOKEN,
                               const std::string& key = "test-key") {
        return Wire("POST", server.Url() + "/v1/accounts:signInWithIdp?key=" + key, SignInBody(accessToken));
    }
    support::WireAnswer Refresh(const std::string& form, const std::string& key = "test-key") {
        return Wire("POST", server.Url() + "/v1/token?key=" + key, form);
    }
    // An empty idToken leaves the auth parameter out, which makes the write anonymous. A token
    // needs no escaping in the URL, as base64url text and dots are allowed there.
    support::WireAnswer PutRecord(const std::string& id, int score, const std::string& idToken) {
        return Wire("PUT", server.Url() + "/Leaderboard/" + id + ".json" + (idToken.empty() ? "" : "?auth=" + idToken),
                    Record(id, score).dump());
    }
};

TEST_F(IdentityServer, TheSocialTokenBuysAnIdTokenThatWritesOnlyTheOwnRecord) {
    const auto signIn = SignIn();
    ASSERT_EQ(signIn.status, 200) << signIn.body;
    const Json answer = Body(signIn);
    for (const char* member : {"idToken", "refreshToken", "expiresIn", "localId"})
        ASSERT_TRUE(answer.contains(member) && answer[member].is_string()) << member << " in " << signIn.body;
    EXPECT_EQ(answer["expiresIn"], "3600");
    EXPECT_EQ(answer["displayName"], "Ada");
    // One sign-in makes exactly one request to the social network, with the access token in the
    // Authorization header and not in the path.
    const auto seen = social.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/me?fields=id,name");
    EXPECT_EQ(seen[0].authorization, std::string("Bearer ") + support::FakeSocialServer::TOKEN);
    const std::string ada = answer["idToken"];

    EXPECT_EQ(PutRecord("1001", 10, ada).status, 200);
    EXPECT_EQ(Body(Wire("GET", server.Url() + "/Leaderboard/1001.json")), Record("1001", 10));
    // %22 is an encoded double quote: orderBy takes a JSON string.
    EXPECT_EQ(Body(Wire("GET", server.Url() + "/Leaderboard.json?orderBy=%22Score%22&limitToLast=5")),
              (Json{{"1001", Record("1001", 10)}}))
        << "anyone runs the leaderboard's queries";

    // The fake network now names another user for the same access token, so the next sign-in
    // yields a second account.
    social.userId = "2002";
    const auto second = SignIn();
    ASSERT_EQ(second.status, 200);
    const std::string bob = Body(second)["idToken"];
    EXPECT_NE(Body(second)["localId"], answer["localId"]);
    // Another user's token and no token at all must get the same refusal for record 1001.
    for (const std::string& token : {bob, std::string()}) {
        const auto refused = PutRecord("1001", 99, token);
        EXPECT_EQ(refused.status, 401);
        EXPECT_EQ(Body(refused), (Json{{"error", "Permission denied"}}));
    }
    EXPECT_EQ(PutRecord("2002", 5, bob).status, 200);
    EXPECT_EQ(Body(Wire("GET", server.Url() + "/Leaderboard/1001.json")), Record("1001", 10)) << "refusals changed nothing";
}

TEST_F(IdentityServer, ASignInIsRefusedWithoutAGoodSocialTokenOrKey) {
    // message is only the beginning of the expected text: rfind(message, 0) looks at position 0
    // alone, so the server may add details after it.
    struct Case {
        const char* name;
        std::string body;
        std::string key;
        const char* message;
    };
    const Case cases[] = {
        {"a token the social network refuses", SignInBody("not-the-token"), "test-key", "INVALID_IDP_RESPONSE"},
        {"a wrong key", SignInBody(support::FakeSocialServer::TOKEN), "other", "API key not valid"},
        {"no key", SignInBody(support::FakeSocialServer::TOKEN), "", "API key not valid"},
        {"another provider",
         Json{{"postBody", "access_token=x&providerId=google.com"}, {"requestUri", "http://localhost"}}.dump(), "test-key",
         "INVALID_PROVIDER_ID"},
        {"no access token", Json{{"postBody", "providerId=facebook.com"}, {"requestUri", "http://localhost"}}.dump(),
         "test-key", "INVALID_IDP_RESPONSE"},
        {"not JSON", "{", "test-key", "INVALID_JSON_PAYLOAD"},
        {"a token that would add a header", SignInBody("tok%0d%0aX-Evil:%201"), "test-key", "INVALID_IDP_RESPONSE"},
    };
    for (const Case& c : cases) {
        const auto answer = Wire("POST", server.Url() + "/v1/accounts:signInWithIdp?key=" + c.key, c.body);
        EXPECT_EQ(answer.status, 400) << c.name;
        EXPECT_EQ(ErrorMessage(answer).rfind(c.message, 0), 0u) << c.name << ": " << answer.body;
        EXPECT_FALSE(Body(answer).contains("refreshToken")) << c.name;
    }
    // In the last case %0d%0a decodes to a line break. Had it been passed on, the text after it
    // could have become a header of its own in the request to the social network.
    for (const auto& seen : social.Requests()) EXPECT_EQ(seen.authorization.find('\n'), std::string::npos);

    // A social network that cannot be reached, and a server that signs no one in.
    support::DbServer unreachable(ShippedRules(), {"--social-endpoint", "http://127.0.0.1:1"});
    // This server was started without --api-key, and the error expected is about the social
    // network, not the key, so "k" gets past the key check.
    auto answer = Wire("POST", unreachable.Url() + "/v1/accounts:signInWithIdp?key=k", SignInBody("t"));
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(ErrorMessage(answer).rfind("INVALID_IDP_RESPONSE", 0), 0u) << answer.body;
    // Without --social-endpoint the server has no network to ask, and sign-in is turned off
    // altogether.
    support::DbServer closed(ShippedRules());
    answer = Wire("POST", closed.Url() + "/v1/accounts:signInWithIdp?key=k", SignInBody("t"));
    EXPECT_EQ(ErrorMessage(answer).rfind("OPERATION_NOT_ALLOWED", 0), 0u) << answer.body;
}

TEST_F(IdentityServer, TheRefreshTokenOutlivesARestartAndBuysNewIdTokens) {
    const Json signIn = Body(SignIn());
    const std::string refresh = signIn["refreshToken"];
    ASSERT_EQ(PutRecord("1001", 10, signIn["idToken"]).status, 200);
    // Start() runs the same server object on the same data file, so the refresh token can only be
    // known from what was stored on disk.
    server.Stop(SIGTERM);
    server.Start();

    const auto renewed = Refresh("grant_type=refresh_token&refresh_token=" + refresh);
    ASSERT_EQ(renewed.status, 200) << renewed.body;
    const Json answer = Body(renewed);
    EXPECT_EQ(answer["refresh_token"], refresh);
    EXPECT_EQ(answer["user_id"], signIn["localId"]);
    EXPECT_EQ(answer["expires_in"], "3600");
    EXPECT_EQ(answer["token_type"], "Bearer");
    const std::string idToken = answer["id_token"];
    // The stored score is 10, so 20 is taken; 15 is then below 20 and refused, though the token is
    // valid. This shows that the rules, not the token, decide it.
    EXPECT_EQ(PutRecord("1001", 20, idToken).status, 200) << "a new best with the renewed token";
    EXPECT_EQ(PutRecord("1001", 15, idToken).status, 401) << "never a lower one";
    // The single request is the one from the sign-in at the start.
    EXPECT_EQ(social.Requests().size(), 1u) << "renewing asks the social network nothing";

    struct Case {
        const char* name;
        std::string form;
        std::string key;
        const char* message;
    };
    const Case cases[] = {
        {"an unknown refresh token", "grant_type=refresh_token&refresh_token=" + refresh + "x", "test-key",
         "INVALID_REFRESH_TOKEN"},
        {"no refresh token", "grant_type=refresh_token", "test-key", "MISSING_REFRESH_TOKEN"},
        {"another grant", "grant_type=password&refresh_token=" + refresh, "test-key", "INVALID_GRANT_TYPE"},
        {"a wrong key", "grant_type=refresh_token&refresh_token=" + refresh, "nope", "API key not valid"},
    };
    for (const Case& c : cases) {
        const auto refused = Refresh(c.form, c.key);
        EXPECT_EQ(refused.status, 400) << c.name;
        EXPECT_EQ(ErrorMessage(refused).rfind(c.message, 0), 0u) << c.name << ": " << refused.body;
    }
}

// Uses the real clock, as the running server judges expiry by it.
TEST_F(IdentityServer, ExpiredForgedAndForeignTokensWriteNothing) {
    const Json signIn = Body(SignIn());
    const std::string good = signIn["idToken"];
    // The server's own key is read so that the expired token carries a correct signature and only
    // its date can get it refused.
    const std::string key = support::ReadBytes(ornamodb::SigningKeyFile(server.DataFile()));
    ASSERT_EQ(key.size(), 32u);
    const int64_t now = std::time(nullptr);
    Json claims = {{"iss", ornamodb::TOKEN_ISSUER}, {"aud", ornamodb::TOKEN_AUDIENCE}, {"sub", signIn["localId"]}, {"iat", now - 7200}, {"exp", now - 3600},
                   {"firebase", {{"identities", {{"facebook.com", {"1001"}}}}}}};
    const std::string expired = ornamodb::SignToken(key, claims);
    // With exp an hour ahead, the foreign token's only fault is the key that signed it.
    claims["exp"] = now + 3600;
    const std::string foreign = ornamodb::SignToken(std::string(32, 'z'), claims);
    // The forged token claims id 3003 under the signature of a good token, which is why the loop
    // tries to write 3003 as well as 1001.
    claims["firebase"]["identities"]["facebook.com"][0] = "3003";
    const std::string forged = WithClaims(good, claims);
    for (const std::string& token : {expired, foreign, forged, std::string("garbage")}) {
        EXPECT_EQ(PutRecord("1001", 10, token).status, 401) << token;
        EXPECT_EQ(PutRecord("3003", 10, token).status, 401) << token;
        EXPECT_EQ(Wire("GET", server.Url() + "/Leaderboard.json?auth=" + token).status, 200)
            << "a bad token reads as no one, and anyone reads the leaderboard";
    }
    // A path with no data reads as null.
    EXPECT_EQ(Wire("GET", server.Url() + "/Leaderboard.json").body, "null") << "nothing was written";
    // The untouched token still writes, so the refusals above were not caused by the record or the
    // rules.
    EXPECT_EQ(PutRecord("1001", 10, good).status, 200);
}

TEST_F(IdentityServer, SecretsStayOutOfFilesLogsAndAnswers) {
    const Json signIn = Body(SignIn());
    const std::string refresh = signIn["refreshToken"], idToken = signIn["idToken"];
    ASSERT_EQ(PutRecord("1001", 10, idToken).status, 200);
    const Json renewed = Body(Refresh("grant_type=refresh_token&refresh_token=" + refresh));
    // Stopping first means the server no longer writes to the files while they are searched.
    server.Stop(SIGTERM);

    const std::string keyFile = ornamodb::SigningKeyFile(server.DataFile());
    const std::string sessionFile = ornamodb::RefreshTokenFile(server.DataFile());
    EXPECT_EQ(ModeOf(keyFile), 0600u);
    EXPECT_EQ(ModeOf(sessionFile), 0600u);
    const std::string sessions = support::ReadBytes(sessionFile);
    // The hash being present shows that the session was really saved, so the searches below do not
    // pass on an empty file.
    EXPECT_NE(sessions.find(ornamodb::Sha256Hex(refresh)), std::string::npos) << "kept only as its hash";
    for (const std::string& secret : {std::string(support::FakeSocialServer::TOKEN), refresh, idToken,
                                      renewed["id_token"].get<std::string>()}) {
        for (const std::string& file : {server.DataFile(), sessionFile, server.LogFile()})
            EXPECT_EQ(support::ReadBytes(file).find(secret), std::string::npos) << file;
    }
    for (const auto& entry : std::filesystem::directory_iterator(server.Dir().Path()))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << "no temporary file left: " << entry.path();
    EXPECT_FALSE(signIn.contains("oauthAccessToken")) << "the social token is never sent back";

    // A key that others can read is not used.
    std::filesystem::permissions(keyFile, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
    // Adding read permission for others turns 0600 into 0604. ADD_FAILURE records a failure
    // without throwing, so a start that succeeds is not mistaken for the expected exception.
    try {
        server.Start();
        ADD_FAILURE() << "started with a key file others can read";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("chmod 600"), std::string::npos) << e.what();
    }
}

}  // namespace

namespace {

// A social network that takes connections and never answers, until it is closed.
class SilentServer {
public:
    // The port is left at 0, so the system picks a free one. Nothing calls accept: the kernel
    // completes connections into the listen queue by itself, so a client connects, sends its
    // request and then waits.
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 16);
        // getsockname reads size as the room available and replaces a with the bound address,
        // which holds the chosen port.
        socklen_t size = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
    }
    ~SilentServer() { Close(); }
    // Can be called again, as the destructor does after an explicit Close(): fd_ is set to -1, so
    // the descriptor is not closed twice.
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    [[nodiscard]] std::string Root() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A sign-in waits on the social network on a worker: the server answers others meanwhile,
// and the sign-in itself once the network fails it.
TEST(IdentityServerLoops, ASignInWaitingOnTheSocialNetworkHoldsUpNoOtherRequest) {
    SilentServer social;
    support::DbServer server(support::DbServer::DEFAULT_RULES, {"--social-endpoint", social.Root()});
    // Atomic because the main thread reads it while the other thread may be setting it. signIn is
    // a plain object and is read only after join().
    std::atomic<bool> answered{false};
    support::WireAnswer signIn;
    std::thread waiting([&] {
        signIn = Wire("POST", server.Url() + "/v1/accounts:signInWithIdp?key=k", SignInBody("tok"));
        answered = true;
    });
    // Several reads, each on a connection of its own, while the sign-in waits.
    for (int i = 0; i < 8; ++i) {
        const auto read = Wire("GET", server.Url() + "/Leaderboard.json");
        EXPECT_EQ(read.status, 200);
    }
    EXPECT_FALSE(answered) << "the sign-in cannot have been answered: its social network never answers";
    // Must come before join(): closing the listener drops the connection the server is waiting on,
    // which lets the sign-in end and the thread finish.
    social.Close();
    waiting.join();
    EXPECT_GE(signIn.status, 400) << "refused once the network fails it: " << signIn.body;
}

}  // namespace
