// ornamo-db's identity service and request reader against hostile clients: floods of
// sign-ins, bodies held back to hold memory, tokens made to last, a replaced signing key.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Identity.h"
#include "tests/support/DbServer.h"
#include "tests/support/FakeSocialServer.h"

namespace {

using ornamodb::Json;
using support::Wire;

// With exceptions off, text that is not JSON gives a discarded value. It is no object, so a bad
// answer can fail a check instead of throwing.
Json Body(const support::WireAnswer& answer) { return Json::parse(answer.body, nullptr, false); }

// Takes the message from {"error":{"message":...}}. Any other form, such as {"error":"Permission
// denied"}, comes back as the whole body, so a failed check still shows what the server said.
std::string ErrorMessage(const support::WireAnswer& answer) {
    const Json body = Body(answer);
    return body.is_object() && body.contains("error") && body["error"].is_object() ? body["error"].value("message", "")
                                                                                   : answer.body;
}

// JSON around a form-encoded string. The access token goes in unescaped, so it must hold no
// character that has a meaning in a form, such as "&".
std::string SignInBody(const std::string& accessToken) {
    return Json{{"postBody", "access_token=" + accessToken + "&providerId=facebook.com"},
                {"requestUri", "http://localhost"},
                {"returnSecureToken", true}}
        .dump();
}

support::WireAnswer SignIn(const support::DbServer& server, const std::string& accessToken = support::FakeSocialServer::TOKEN) {
    return Wire("POST", server.Url() + "/v1/accounts:signInWithIdp?key=k", SignInBody(accessToken));
}

// This endpoint takes a form and not JSON; the token goes into it unescaped.
support::WireAnswer Refresh(const support::DbServer& server, const std::string& refreshToken) {
    return Wire("POST", server.Url() + "/v1/token?key=k", "grant_type=refresh_token&refresh_token=" + refreshToken);
}

Json Record(const std::string& id, int score) {
    return Json{{"CountryCode", "SE"}, {"FbId", id}, {"Score", score}, {"UserName", "Ann"}};
}

// Puts the record under the same id it carries in FbId, with the ID token in the query, and hands
// back only the status.
long PutRecord(const support::DbServer& server, const std::string& id, int score, const std::string& idToken) {
    return Wire("PUT", server.Url() + "/Leaderboard/" + id + ".json?auth=" + idToken, Record(id, score).dump()).status;
}

int PortOf(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

// A social network that takes every connection and never answers until it is closed; it
// counts the connections it took.
class SilentSocial {
public:
    SilentSocial() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 64);
        // No port was given to bind, so the kernel chose a free one; getsockname tells which, and
        // Root needs it.
        socklen_t size = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
        // Started last, when the socket listens and the port is known.
        thread_ = std::thread([this] {
            while (true) {
                pollfd p{fd_, POLLIN, 0};
                // The 20 ms limit is how the thread notices closing_: nothing else wakes it when
                // no connection comes.
                if (::poll(&p, 1, 20) < 0 || closing_) return;
                if (p.revents == 0) continue;
                const int peer = ::accept(fd_, nullptr, nullptr);
                if (peer < 0) continue;
                std::lock_guard lock(mutex_);
                // The socket is kept open and never read or answered, so whoever connected goes on
                // waiting until Close.
                peers_.push_back(peer);
                ++taken_;
            }
        });
    }
    ~SilentSocial() { Close(); }
    void Close() {
        // The destructor calls Close again after a test has done so. The exchange lets only the
        // first call through; a second join would throw, and the descriptors would be closed
        // twice.
        if (closing_.exchange(true)) return;
        // Joined before anything is closed: from here on no connection is added to peers_ and no
        // one polls fd_.
        thread_.join();
        std::lock_guard lock(mutex_);
        // This is what releases the sign-ins that wait for an answer.
        for (int peer : peers_) ::close(peer);
        ::close(fd_);
    }
    [[nodiscard]] std::string Root() const { return "http://127.0.0.1:" + std::to_string(port_); }
    [[nodiscard]] int Taken() const { return taken_.load(); }
    // Waits (a generous limit only a hang reaches) until `count` connections were taken.
    bool WaitFor(int count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (taken_.load() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Asked again after the loop, so a connection taken right at the deadline still counts.
        return taken_.load() >= count;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> closing_{false};
    std::atomic<int> taken_{0};
    std::mutex mutex_;
    std::vector<int> peers_;
    std::thread thread_;
};

TEST(SignInLimits, GuessesPastTheRateOfOneAddressAreRefusedAndNeverReachTheSocialNetwork) {
    support::FakeSocialServer social;
    // Room for five sign-ins a minute: the good one and four guesses. The other 36 of the 40
    // guesses must be stopped by the server itself.
    support::DbServer server(support::ShippedRules(), {"--social-endpoint", social.Root(), "--sign-ins-per-minute", "5"});
    const auto good = SignIn(server);
    ASSERT_EQ(good.status, 200) << good.body;
    int refusedByNetwork = 0, limited = 0;
    for (int i = 0; i < 40; ++i) {
        const auto guess = SignIn(server, "guess-" + std::to_string(i));
        // Both kinds of refusal have status 400, so only the message tells them apart.
        EXPECT_EQ(guess.status, 400) << guess.body;
        const std::string message = ErrorMessage(guess);
        if (message.rfind("INVALID_IDP_RESPONSE", 0) == 0) ++refusedByNetwork;
        if (message.rfind("TOO_MANY_ATTEMPTS_TRY_LATER", 0) == 0) ++limited;
    }
    EXPECT_EQ(refusedByNetwork, 4) << "the five of the minute, the good one included";
    EXPECT_EQ(limited, 36);
    // The good sign-in and the four guesses within the rate, one request each.
    EXPECT_EQ(social.Requests().size(), 5u) << "a refused guess is not relayed";
    // The address has used up its sign-ins by now, so this shows that a refresh is not counted
    // among them.
    const auto renewed = Refresh(server, Body(good)["refreshToken"]);
    EXPECT_EQ(renewed.status, 200) << "refreshing is not a sign-in: " << renewed.body;
}

// Sign-ins wait on the social network on threads of their own; a refresh, which is local
// work, is answered beside them, and sign-ins past the queue's bound are refused at once.
TEST(SignInLimits, ARefreshIsServedBesideStuckSignInsAndTheQueueIsBounded) {
    support::FakeSocialServer social;
    // The first server has a social network that answers, which is needed once to obtain a refresh
    // token.
    support::DbServer first(support::ShippedRules(), {"--social-endpoint", social.Root()});
    const std::string refreshToken = Body(SignIn(first))["refreshToken"];
    ASSERT_FALSE(refreshToken.empty());
    // Stopped before its files are copied, so that they do not change during the copy.
    first.Stop(SIGTERM);
    // The same data, served with a social network that never answers.
    SilentSocial silent;
    // The last argument keeps the server from starting until the files are in place. The high rate
    // keeps the limit per address out of the way of the 14 sign-ins, so that a refusal comes from
    // the queue's bound of two.
    support::DbServer server(support::ShippedRules(),
                             {"--social-endpoint", silent.Root(), "--max-queued", "2", "--sign-ins-per-minute", "1000"}, false);
    // Takes data.json and the files beside it whose names begin with it, as the refresh token is
    // known to the second server only through them. The lock file is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(first.Dir().Path()))
        if (entry.path().filename().string().rfind("data.json", 0) == 0 && entry.path().extension() != ".lock")
            std::filesystem::copy(entry.path(), server.Dir().File(entry.path().filename().string()),
                                  std::filesystem::copy_options::overwrite_existing);
    server.Start();

    std::vector<std::thread> stuck;
    // Counts the 503 answers of both groups of threads.
    std::atomic<int> busy{0};
    for (int i = 0; i < 4; ++i)
        stuck.emplace_back([&] {
            if (SignIn(server).status == 503) ++busy;
        });
    // Goes on only when four sign-ins have reached the silent network. An ASSERT would return with
    // threads still joinable, and destroying those ends the program; so the network is closed
    // first to release them, then they are joined.
    if (!silent.WaitFor(4)) {
        ADD_FAILURE() << "every sign-in thread waits on the social network (it took " << silent.Taken() << ")";
        silent.Close();
        for (std::thread& t : stuck) t.join();
        return;
    }

    // All four sign-ins are stuck at this point, so an answer here shows that a refresh does not
    // need their threads.
    const auto renewed = Refresh(server, refreshToken);
    EXPECT_EQ(renewed.status, 200) << renewed.body;

    std::vector<std::thread> more;
    for (int i = 0; i < 10; ++i)
        more.emplace_back([&] {
            if (SignIn(server).status == 503) ++busy;
        });
    // Waits for the two queued ones as well, while the network is still silent.
    for (std::thread& t : more) t.join();
    // Of 14 sign-ins, four hold the threads and two the queue, which leaves eight.
    EXPECT_EQ(busy.load(), 8) << "two wait in the queue; the rest are refused at once";
    // Must come before the join, since it ends the connections that the remaining sign-ins may
    // still wait on.
    silent.Close();
    for (std::thread& t : stuck) t.join();
}

// A raw connection from a loopback address of the test's choice, to hold a request's body back.
class Held {
public:
    Held(int port, const char* from, size_t length) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // After a failed connect nothing is sent, and the caller sees it as an Answer without the
        // status it expects.
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return;
        // The head asks to go on, so that the answer "100 Continue" tells that the server took
        // the body's memory; then a little of the body, and the rest held back.
        const std::string head = "PUT /held.json HTTP/1.1\r\nHost: b\r\nExpect: 100-continue\r\nContent-Length: " +
                                 std::to_string(length) + "\r\n\r\n\"";
        ::send(fd_, head.data(), head.size(), MSG_NOSIGNAL);
    }
    ~Held() { ::close(fd_); }
    // Sends the rest of a body of `length` (one byte of it went with the head) and reads the answer.
    std::string Finish(size_t length) {
        // The body is one JSON string of exactly `length` bytes. For 300000 the head brought the
        // opening quote, and 299998 letters and the closing quote follow. `length` must be at
        // least 2, or the subtraction wraps around.
        const std::string rest = std::string(length - 2, 'x') + "\"";
        // MSG_NOSIGNAL turns a connection the server has closed into an error here, where SIGPIPE
        // would end the whole test program.
        if (::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(rest.size())) return {};
        std::string in;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Searched for anywhere in the bytes, as an earlier "100 Continue" may still stand before
        // the final answer.
        while (in.find("HTTP/1.1 200") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            in.append(buffer, static_cast<size_t>(n));
        }
        return in;
    }
    // The first answer's head (and any body that came with it), once it came.
    std::string Answer() {
        std::string in;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (in.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            in.append(buffer, static_cast<size_t>(n));
        }
        // A refusal's body follows its head.
        if (in.find("HTTP/1.1 100") != 0) {
            // A shorter wait than for the head, as the body follows closely. If no brace comes,
            // the head alone is returned.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            while (in.find("}") == std::string::npos && std::chrono::steady_clock::now() < until) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0) continue;
                char buffer[4096];
                const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                in.append(buffer, static_cast<size_t>(n));
            }
        }
        return in;
    }

private:
    int fd_ = -1;
};

// Steps on by one character after each match, so overlapping ones count too: "aa" is in "aaa"
// twice.
size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(BodyMemory, BodiesHeldBackAreBoundedInAllAndPerAddress) {
    support::DbServer server(support::DbServer::DEFAULT_RULES,
                             {"--max-body-memory", "1000000", "--max-body-memory-per-client", "600000"});
    const int port = PortOf(server.Url());
    struct Case {
        const char* from;
        size_t length;
        const char* status;  // of the first answer
    };
    // In turn, each held open while the next comes.
    const Case cases[] = {
        {"127.0.0.1", 300000, "HTTP/1.1 100 "},
        {"127.0.0.1", 300000, "HTTP/1.1 100 "},
        {"127.0.0.1", 1000, "HTTP/1.1 503 "},    // past its address's share
        {"127.0.0.2", 300000, "HTTP/1.1 100 "},  // another address: its own share
        {"127.0.0.2", 300000, "HTTP/1.1 503 "},  // past the whole bound
        {"127.0.0.3", 700000, "HTTP/1.1 413 "},  // more than one address may hold at all
        {"127.0.0.1", 1000, "HTTP/1.1 503 "},
    };
    // Keeps every connection open until the end of the test, and with it the memory its body
    // holds. The pointers matter: Held closes its socket when destroyed, so a copy made as the
    // vector grows would close a live one.
    std::vector<std::unique_ptr<Held>> held;
    for (const Case& c : cases) {
        held.push_back(std::make_unique<Held>(port, c.from, c.length));
        const std::string answer = held.back()->Answer();
        EXPECT_EQ(answer.rfind(c.status, 0), 0u) << c.from << " " << c.length << ": " << answer;
        if (answer.rfind("HTTP/1.1 100", 0) != 0) {
            // The four bytes skipped are the blank line between head and body.
            const Json body = Json::parse(answer.substr(answer.find("\r\n\r\n") + 4), nullptr, false);
            EXPECT_TRUE(body.is_object() && body["error"].is_string()) << answer;
        }
    }
    // The memory comes back with the requests that held it, once they are answered.
    for (size_t i = 0; i < held.size(); ++i)
        if (std::string(cases[i].status) == "HTTP/1.1 100 ") {
            // held and cases run in step, so the body is finished with the length its head
            // announced.
            EXPECT_NE(held[i]->Finish(cases[i].length).find("HTTP/1.1 200"), std::string::npos) << i;
        }
    const std::string big = "\"" + std::string(500000, 'x') + "\"";
    EXPECT_EQ(Wire("PUT", server.Url() + "/big.json", big).status, 200);
    const std::string log = support::ReadBytes(server.LogFile());
    // The closing bracket belongs to the search: without it the text would also match the flag
    // that ends in "-per-client".
    EXPECT_EQ(Count(log, "--max-body-memory)"), 1u) << log;
    // Two rows were refused for their address's share, yet the log names that flag once, so
    // repeated refusals do not fill it.
    EXPECT_EQ(Count(log, "--max-body-memory-per-client)"), 1u) << log;
}

// Lets a test sign claims of its own with the key the server checks against. Read from the file at
// each call, so it follows a replaced key.
std::string SigningKey(const support::DbServer& server) {
    return support::ReadBytes(ornamodb::SigningKeyFile(server.DataFile()));
}

TEST(TokenLimits, OnlyTokensForThisProjectAndOfTheServersLifetimeWrite) {
    support::FakeSocialServer social;
    support::DbServer server(support::ShippedRules(), {"--social-endpoint", social.Root(), "--token-lifetime", "600"});
    const Json signIn = Body(SignIn(server));
    const std::string uid = signIn["localId"];
    const int64_t now = std::time(nullptr);
    // The claims of a good token for the player who signed in; the cases vary only the two times
    // or the audience.
    auto claims = [&](int64_t iat, int64_t exp) {
        return Json{{"iss", ornamodb::TOKEN_ISSUER}, {"aud", ornamodb::TOKEN_AUDIENCE}, {"sub", uid},
                    {"iat", iat}, {"exp", exp}, {"firebase", {{"identities", {{"facebook.com", {"1001"}}}}}}};
    };
    // A copy of good claims with one thing changed, so that a refusal can have no other cause.
    Json otherAudience = claims(now, now + 600);
    otherAudience["aud"] = "another-project";
    Json noAudience = claims(now, now + 600);
    noAudience.erase("aud");
    struct Case {
        const char* name;
        Json claims;
        long status;
    };
    // The last row expires at the same moment as the good one but was issued 600 seconds earlier.
    // Its span is 1200 against a lifetime of 600, so the distance from iat to exp counts and not
    // just the time left.
    const Case cases[] = {
        {"as the server makes them", claims(now, now + 600), 200},
        {"for another project", otherAudience, 401},
        {"for no project", noAudience, 401},
        {"expiring in 2100", claims(now, 4102444800), 401},
        {"twice the lifetime", claims(now - 600, now + 600), 401},
    };
    // Raised before each write, so the rows write 11, 12 and so on and none repeats a score.
    int score = 10;
    for (const Case& c : cases) {
        // Every token carries a true signature, so the 401s come from the claims alone.
        const std::string token = ornamodb::SignToken(SigningKey(server), c.claims);
        EXPECT_EQ(PutRecord(server, "1001", ++score, token), c.status) << c.name;
    }
}

TEST(TokenLimits, ASocialAccountKeepsItsUidAcrossAReplacedSigningKey) {
    support::FakeSocialServer social;
    support::DbServer server(support::ShippedRules(), {"--social-endpoint", social.Root()});
    const Json first = Body(SignIn(server));
    const std::string refreshToken = first["refreshToken"];
    server.Stop(SIGTERM);
    // Removed while the server is down, so that the next start finds no key and has to make
    // another.
    std::filesystem::remove(ornamodb::SigningKeyFile(server.DataFile()));
    server.Start();
    const Json second = Body(SignIn(server));
    // The uid would differ here if it were derived from the signing key.
    EXPECT_EQ(second["localId"], first["localId"]) << "one uid per social account";
    // The refresh token was issued before the key changed and still has to be good, so it cannot
    // depend on that key.
    const auto renewed = Refresh(server, refreshToken);
    ASSERT_EQ(renewed.status, 200) << renewed.body;
    EXPECT_EQ(Body(renewed)["user_id"], first["localId"]);
    EXPECT_EQ(PutRecord(server, "1001", 10, Body(renewed)["id_token"]), 200) << "signed with the new key";
}

TEST(TokenLimits, ARevokedPlayersTokensRefreshAndWriteNoMore) {
    support::FakeSocialServer social;
    support::DbServer server(support::ShippedRules(), {"--social-endpoint", social.Root()});
    const Json signIn = Body(SignIn(server));
    // A second session of the same player, with a refresh token of its own.
    const Json other = Body(Wire("POST", server.Url() + "/v1/accounts:signInWithIdp?key=k", SignInBody(support::FakeSocialServer::TOKEN)));
    const std::string idToken = signIn["idToken"];
    // Shows that the player may write before the revocation, so the 401 later is owed to it.
    ASSERT_EQ(PutRecord(server, "1001", 10, idToken), 200);

    struct Case {
        const char* name;
        std::string body;
        const char* message;
    };
    // The forged token is the real one with a letter added at its end, which spoils the signature
    // and leaves the claims as they were.
    const Case refused[] = {
        {"not JSON", "{", "INVALID_JSON_PAYLOAD"},
        {"no token", "{}", "MISSING_ID_TOKEN"},
        {"a forged token", Json{{"idToken", idToken + "x"}}.dump(), "INVALID_ID_TOKEN"},
    };
    for (const Case& c : refused) {
        const auto answer = Wire("POST", server.Url() + "/v1/accounts:delete?key=k", c.body);
        EXPECT_EQ(answer.status, 400) << c.name;
        EXPECT_EQ(ErrorMessage(answer).rfind(c.message, 0), 0u) << c.name << ": " << answer.body;
    }
    // Checked between the refused calls and the real one, as afterwards the two could not be told
    // apart.
    EXPECT_EQ(Refresh(server, signIn["refreshToken"]).status, 200) << "a refused revocation revokes nothing";

    // An ID token issued a second or more ago, so that it is older than the revocation.
    const int64_t now = std::time(nullptr);
    // It expires in ten minutes and is signed with the current key, so nothing but the revocation
    // can make the server refuse it.
    const std::string older = ornamodb::SignToken(
        SigningKey(server), Json{{"iss", ornamodb::TOKEN_ISSUER}, {"aud", ornamodb::TOKEN_AUDIENCE}, {"sub", signIn["localId"]},
                                 {"iat", now - 5}, {"exp", now + 600}, {"firebase", {{"identities", {{"facebook.com", {"1001"}}}}}}});
    const auto revoked = Wire("POST", server.Url() + "/v1/accounts:delete?key=k", Json{{"idToken", idToken}}.dump());
    ASSERT_EQ(revoked.status, 200) << revoked.body;
    // The first round asks the server that took the revocation, the second the same server started
    // anew, which knows of it only from its files.
    for (int round = 0; round < 2; ++round) {
        // Only the first session's ID token was sent, but both sessions must end.
        for (const Json& session : {signIn, other}) {
            const auto renewed = Refresh(server, session["refreshToken"]);
            EXPECT_EQ(renewed.status, 400) << "every session of the player: " << renewed.body;
            EXPECT_EQ(ErrorMessage(renewed).rfind("INVALID_REFRESH_TOKEN", 0), 0u) << renewed.body;
        }
        EXPECT_EQ(PutRecord(server, "1001", 20, older), 401) << "round " << round;
        // And after a restart.
        server.Stop(SIGTERM);
        server.Start();
    }
    const Json again = Body(SignIn(server));
    // The revocation ends sessions and does not remove the account: the same social account gets
    // its old uid.
    EXPECT_EQ(again["localId"], signIn["localId"]);
    EXPECT_EQ(PutRecord(server, "1001", 30, again["idToken"]), 200) << "a new sign-in writes again";
}

TEST(TokenLimits, ARefreshTokenHoldsForItsLifetimeAndTheFirstFormOfTheFileIsRead) {
    support::FakeSocialServer social;
    support::DbServer server(support::ShippedRules(), {"--social-endpoint", social.Root()});
    const Json signIn = Body(SignIn(server));
    // The file is changed only while the server is down and takes effect at the next start.
    server.Stop(SIGTERM);
    const std::string file = ornamodb::RefreshTokenFile(server.DataFile());

    // Signed in 31 days ago: past the lifetime of 30.
    const std::string log = support::ReadBytes(file);
    const int64_t longAgo = std::time(nullptr) - 31 * 86400;
    // Changes the creation time of every session and nothing else. If the field were not found,
    // the text would stay the same, the refresh would succeed, and the check for 400 would fail.
    support::WriteBytes(file, std::regex_replace(log, std::regex("\"created\":[0-9]+"), "\"created\":" + std::to_string(longAgo)));
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    server.Start();
    const auto expired = Refresh(server, signIn["refreshToken"]);
    EXPECT_EQ(expired.status, 400) << expired.body;
    EXPECT_FALSE(Body(expired).contains("id_token"));

    // The file as the server first wrote it: one JSON object of sessions by token hash.
    server.Stop(SIGTERM);
    // The file holds only the hash, so the test chooses the token itself and keeps the plain text
    // to send.
    const std::string token = "first-form-refresh-token";
    const Json firstForm = {{ornamodb::Sha256Hex(token), {{"uid", "old-uid"}, {"socialId", "1001"}, {"name", "Ada"}, {"issued", 3}}}};
    // Replaces the whole file, so the session of the first sign-in is gone and the only uid in it
    // is "old-uid".
    support::WriteBytes(file, firstForm.dump());
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    server.Start();
    const auto renewed = Refresh(server, token);
    ASSERT_EQ(renewed.status, 200) << renewed.body;
    EXPECT_EQ(Body(renewed)["user_id"], "old-uid");
    // The session names the social id "1001", and the sign-in of that account must find its uid
    // through it instead of getting a new one.
    EXPECT_EQ(Body(SignIn(server))["localId"], "old-uid") << "the account keeps the uid the file gave it";
}

}  // namespace
