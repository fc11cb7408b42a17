// The verified board end to end: a game played to a best in the headless engine sends its
// replay (and nothing to the board), ornamo-verify plays it again and writes the record,
// and what a player might try instead (a direct write, a changed replay, a claim above
// what the replay plays to, another player's game sent as one's own) leaves the board as it
// was.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "engine/Engine.h"
#include "engine/Prefs.h"
#include "framework/AppSettings.h"
#include "game/GameManager.h"
#include "game/Replay.h"
#include "game/ReplayPlayer.h"
#include "leaderboard/data/DatabaseIdentity.h"
#include "leaderboard/data/LeaderConfig.h"
#include "platform/secrets/SecretStore.h"
#include "player/DataManager.h"
#include "sdk/Analytics.h"
#include "tests/online/LeaderWorld.h"
#include "tests/support/DbServer.h"
#include "tests/support/FakeSocialServer.h"
#include "tests/support/GameWorld.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ReplayBot.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

using nlohmann::json;

constexpr const char* API_KEY = "game-key-5150";
constexpr const char* SECRET = "the-verifier-secret-0123456789";

std::string VerifiedRules() {
    return support::ReadBytes(std::string(ORNAMO_SOURCE_DIR) + "/tools/ornamo-db/verified-rules.json");
}

std::string OwnerOnly(const support::TempDir& dir, const std::string& name, const std::string& text) {
    const std::string file = dir.Write(name, text);
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace);
    return file;
}

// Plays a game to its end with the bot, from the first frame of `engine`'s game scene.
int PlayToTheEnd(engine::Engine& engine) {
    GameManager* gm = GameManager::Instance();
    if (!gm) return -1;
    support::ReplayBot bot;
    int bricks = 0;
    const Brick* last = nullptr;
    for (int frame = 0; frame < 60 * 60 * 20 && gm->gameState() != GameManager::GAMESTATE::ENDGAME; ++frame) {
        const Brick* cur = gm->currentBrick.Get();
        if (cur && cur != last) {
            last = cur;
            ++bricks;
        }
        // After 30 bricks every brick is dropped where it comes, so that the game ends.
        if (bricks <= 30)
            bot.Step(*gm);
        else if (cur && cur->movable && !cur->flashed && gm->IsPlaying())
            gm->OnMoveFlashPress();
        engine.RunFrame();
    }
    return gm->gameState() == GameManager::GAMESTATE::ENDGAME ? gm->Outcome().score : -1;
}

// The game of `r` as far as its frame `frames`, with the outcome it plays to there: a game of
// the same seed and start, left earlier.
replay::Replay LeftAt(replay::Replay r, uint64_t frames) {
    std::vector<replay::StepRun> runs;
    for (replay::StepRun run : r.steps) {
        if (frames == 0) break;
        run.frames = static_cast<uint32_t>(std::min<uint64_t>(run.frames, frames));
        frames -= run.frames;
        runs.push_back(run);
    }
    r.steps = std::move(runs);
    const uint64_t last = r.Frames();
    std::erase_if(r.events, [&](const replay::Event& e) { return e.frame > last; });
    r.claim = replay::Play(r);
    return r;
}

// The game of `r` with its controls after frame `from` left out: the same seed and start,
// other moves at the end.
replay::Replay OtherEnd(replay::Replay r, uint64_t from) {
    std::erase_if(r.events, [&](const replay::Event& e) { return e.frame > from; });
    r.claim = replay::Play(r);
    return r;
}

std::optional<std::string> FromBase64Url(std::string text) {
    for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
    const auto bytes = replay::FromBase64(text);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// ornamo-verify as a process of its own, ended with the test.
class VerifierProcess {
public:
    VerifierProcess(const std::string& settings, const std::string& log) : log_(log) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        std::vector<std::string> args = {ORNAMO_VERIFY_BINARY, "--settings", settings};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~VerifierProcess() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ADD_FAILURE() << "ornamo-verify did not stop on SIGTERM";
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    [[nodiscard]] bool Running() const { return pid_ > 0; }
    [[nodiscard]] std::string Log() const { return support::ReadBytes(log_); }
    // Waits for `line` in its log, with a limit only a hang reaches.
    bool WaitForLog(const std::string& line) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (Log().find(line) == std::string::npos && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return Log().find(line) != std::string::npos;
    }

private:
    pid_t pid_ = -1;
    std::string log_;
};

class VerifiedBoard : public ::testing::Test {
protected:
    support::FakeSocialServer social;
    support::TempDir keys{"ornamo-keys"};
    std::string keyFile = OwnerOnly(keys, "verifier.key", std::string(SECRET) + "\n");
    support::DbServer db{VerifiedRules(),
                         {"--social-endpoint", social.Root(), "--api-key", API_KEY, "--service-account",
                          "verifier:" + keyFile}};
    support::TempDir dir;
    KestrelGame::AppSettings saved = KestrelGame::AppSettings::Current();
    std::unique_ptr<engine::Engine> engine;

    void TearDown() override {
        engine.reset();
        sdk::SetAnalytics(nullptr);
        DatabaseIdentity::Get().ForgetMemory();
        platform::SetSecrets(nullptr);
        KestrelGame::AppSettings::Current() = saved;
    }

    [[nodiscard]] std::string TokenFile() const { return dir.File("data") + "/refresh-token"; }

    // A player signed in at the database: the ID token and the refresh token.
    json SignIn(const std::string& socialId) {
        social.userId = socialId;
        const auto answer = support::Wire(
            "POST", db.Url() + "/v1/accounts:signInWithIdp?key=" + API_KEY,
            json{{"postBody", std::string("access_token=") + support::FakeSocialServer::TOKEN + "&providerId=facebook.com"},
                 {"requestUri", "http://localhost"},
                 {"returnSecureToken", true}}
                .dump());
        EXPECT_EQ(answer.status, 200) << answer.body;
        return json::parse(answer.body, nullptr, false);
    }

    std::string VerifierSettings() const {
        return dir.Write("verify.json", json{{"databaseUrl", db.Url()},
                                             {"tokenEndpoint", db.Url()},
                                             {"apiKey", API_KEY},
                                             {"account", "verifier"},
                                             {"secretFile", keyFile}}
                                            .dump());
    }

    json Read(const std::string& path) { return json::parse(support::Wire("GET", db.Url() + path + ".json").body, nullptr, false); }

    // The verifier's own ID token, as it signs in.
    std::string VerifierToken() {
        const auto answer = support::Wire("POST", db.Url() + "/v1/token?key=" + API_KEY,
                                          std::string("grant_type=service_account&account=verifier&secret=") + SECRET,
                                          {"Content-Type: application/x-www-form-urlencoded"});
        EXPECT_EQ(answer.status, 200) << answer.body;
        return json::parse(answer.body, nullptr, false).value("id_token", "");
    }
    // Who the game of `seed` counts for, as the verifier reads it (null: no one yet).
    json Claim(uint32_t seed) {
        return json::parse(
            support::Wire("GET", db.Url() + "/VerifiedGames/" + std::to_string(seed) + ".json?auth=" + VerifierToken()).body,
            nullptr, false);
    }
    // `player` sends `r` as their best, claiming what it plays to.
    void Send(const std::string& player, const replay::Replay& r, const char* name) {
        const json signedIn = SignIn(player);
        const json entry = {{"CountryCode", "SE"},
                            {"Replay", replay::ToBase64(replay::Write(r))},
                            {"Score", r.claim.score},
                            {"UserName", name}};
        const auto put = support::Wire(
            "PUT", db.Url() + "/Replays/" + player + ".json?auth=" + signedIn["idToken"].get<std::string>(), entry.dump());
        ASSERT_EQ(put.status, 200) << put.body;
    }
};

// Plays a game with the bot on a seeded engine and returns its replay.
replay::Replay PlayedGame(uint32_t engineSeed) {
    std::unique_ptr<engine::Engine> engine = support::StartGame("GameScene", support::Seeded(engineSeed)).engine;
    engine->RunFrame();
    const int score = PlayToTheEnd(*engine);
    EXPECT_GE(score, 0);
    const std::vector<uint8_t> bytes = GameManager::LastReplay();
    engine.reset();
    replay::ReadResult read = replay::Read(bytes);
    EXPECT_TRUE(read.replay) << read.message;
    return read.replay ? *read.replay : replay::Replay{};
}

TEST_F(VerifiedBoard, ABestPlayedInTheEngineIsVerifiedAndShownAndTamperingChangesNothing) {
    // Player 1001 comes back signed in (a kept refresh token), with the verified setting.
    const json ada = SignIn("1001");
    std::filesystem::create_directories(dir.File("data"));
    platform::MakeFileSecrets(TokenFile())->Save(db.Url(), ada["refreshToken"].get<std::string>());
    support::UseSignedDatabase(db.Url(), API_KEY, TokenFile());
    KestrelGame::AppSettings::Current().verifiedScores = true;
    DatabaseIdentity::Get().ForgetMemory();
    engine = support::StartGame("GameScene", support::Seeded(7)).engine;
    engine::Prefs& prefs = engine::ActivePrefs();
    prefs.SetString("FbId", "1001");
    prefs.SetString("leader_me", LeaderConfig("1001", "Ada", "SE").ToJson());
    engine->RunFrame();

    // A whole game by the bot; the game-over panel keeps the best with its replay and sends it.
    const int score = PlayToTheEnd(*engine);
    ASSERT_GT(score, 0) << "the bot clears rows and ends the game";
    json sent;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    do {
        engine->RunFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        sent = Read("/Replays/1001");
    } while (!sent.is_object() && std::chrono::steady_clock::now() < end);
    ASSERT_TRUE(sent.is_object()) << "the replay of the new best went out";
    EXPECT_EQ(sent["Score"], score);
    EXPECT_EQ(sent["UserName"], "Ada");
    EXPECT_EQ(sent["CountryCode"], "SE");
    EXPECT_TRUE(Read("/Leaderboard/1001").is_null()) << "the game writes nothing to the board itself";
    for (int i = 0; i < 30; ++i) engine->RunFrame();  // the acknowledgement settles the upload
    EXPECT_FALSE(KestrelGame::DataManager::GetOwedUpload()) << "the replay's acknowledgement settled what was owed";

    // The player's own direct write to the board is refused by the shipped rules.
    const json record = {{"CountryCode", "SE"}, {"FbId", "1001"}, {"Score", score + 1000}, {"UserName", "Ada"}};
    const auto direct = support::Wire(
        "PUT", db.Url() + "/Leaderboard/1001.json?auth=" + ada["idToken"].get<std::string>(), record.dump());
    EXPECT_EQ(direct.status, 401);
    EXPECT_TRUE(Read("/Leaderboard/1001").is_null());

    // The verifier plays it again and writes the record the game would have.
    VerifierProcess verifier(VerifierSettings(), dir.File("verify.log"));
    ASSERT_TRUE(verifier.Running());
    ASSERT_TRUE(verifier.WaitForLog("recorded " + std::to_string(score) + " for 1001")) << verifier.Log();
    EXPECT_EQ(Read("/Leaderboard/1001"),
              (json{{"CountryCode", "SE"}, {"FbId", "1001"}, {"Score", score}, {"UserName", "Ada"}}));
    EXPECT_NE(verifier.Log().find("by the event stream"), std::string::npos) << verifier.Log();

    // Others send replays that do not play to what they claim: refused, the board unchanged.
    const std::string honest = sent["Replay"];
    auto bytes = replay::FromBase64(honest);
    ASSERT_TRUE(bytes);
    replay::ReadResult read = replay::Read(*bytes);
    ASSERT_TRUE(read.replay);
    replay::Replay raised = *read.replay;
    raised.claim.score += 500;  // a claim rewritten, the checksum made again
    std::vector<uint8_t> flipped = *bytes;
    flipped[flipped.size() / 2] ^= 0x10;
    struct Tamper {
        const char* player;
        std::string replay;
        int claimed;
        const char* why;
    };
    const std::vector<Tamper> tampered = {
        {"2002", replay::ToBase64(replay::Write(raised)), score + 500, "(altered): the replay was altered: it claims"},
        {"3003", replay::ToBase64(flipped), score, "(altered): the replay was altered: its checksum"},
        {"4004", honest, score + 1, "but plays to"},
        {"5005", "not base64 at all!", score, "not base64"},
    };
    for (const Tamper& t : tampered) {
        const json player = SignIn(t.player);
        const json entry = {{"CountryCode", "FR"}, {"Replay", t.replay}, {"Score", t.claimed}, {"UserName", "Eve"}};
        const auto put = support::Wire("PUT", db.Url() + "/Replays/" + t.player + ".json?auth=" +
                                                  player["idToken"].get<std::string>(),
                                       entry.dump());
        ASSERT_EQ(put.status, 200) << put.body;
        ASSERT_TRUE(verifier.WaitForLog(std::string("refused the replay of ") + t.player)) << verifier.Log();
        EXPECT_TRUE(Read(std::string("/Leaderboard/") + t.player).is_null()) << t.player;
        const std::string log = verifier.Log();
        const std::string line = log.substr(log.find(std::string("refused the replay of ") + t.player));
        EXPECT_NE(line.substr(0, line.find('\n')).find(t.why), std::string::npos) << line;
    }
    EXPECT_EQ(Read("/Leaderboard/1001")["Score"], score) << "the honest record stays as it was";
    EXPECT_EQ(verifier.Log().find(SECRET), std::string::npos) << "the secret is never logged";
}

TEST_F(VerifiedBoard, TheVerifierTakesItsSecretOnlyFromAFileItsOwnerAloneReads) {
    std::filesystem::permissions(keyFile, std::filesystem::perms::group_read, std::filesystem::perm_options::add);
    const std::string settings = VerifierSettings();
    const std::string err = dir.File("err");
    const int status = std::system(("timeout 30 '" ORNAMO_VERIFY_BINARY "' --settings '" + settings + "' --once 2>'" + err +
                                    "' </dev/null >/dev/null")
                                       .c_str());
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(support::ReadBytes(err).find("chmod 600"), std::string::npos) << support::ReadBytes(err);
    EXPECT_EQ(support::ReadBytes(err).find(SECRET), std::string::npos);
    // A secret on the command line is not an option at all.
    const int asArgument = std::system(("timeout 30 '" ORNAMO_VERIFY_BINARY "' --secret '" + std::string(SECRET) +
                                        "' 2>/dev/null >/dev/null </dev/null")
                                           .c_str());
    EXPECT_EQ(WEXITSTATUS(asArgument), 2);
}

// The hosted service's way in: a custom token the verifier signs with the project's
// service-account key (RS256, the claim verifier: true), exchanged at the identity service
// for an ID token. The stand-in identity service checks the signature with the public key
// and hands out a token the local database takes as the verifier's.
TEST_F(VerifiedBoard, TheHostedServiceIsSignedInWithACustomTokenOfTheServiceAccountsKey) {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    ASSERT_NE(key, nullptr);
    BIO* pem = BIO_new(BIO_s_mem());
    ASSERT_EQ(PEM_write_bio_PrivateKey(pem, key, nullptr, nullptr, 0, nullptr, nullptr), 1);
    char* data = nullptr;
    const std::string privatePem(data, static_cast<size_t>(BIO_get_mem_data(pem, &data)));
    BIO_free(pem);
    const std::string keyJson = OwnerOnly(
        keys, "service-account.json",
        json{{"type", "service_account"}, {"client_email", "verify@example.invalid"}, {"private_key", privatePem}}.dump());

    std::mutex mutex;
    std::vector<json> claimsSeen;
    const std::string dbUrl = db.Url();
    support::LoopbackServer identity([&](httplib::Server& server) {
        server.Post("/v1/accounts:signInWithCustomToken", [&](const httplib::Request& req, httplib::Response& res) {
            const json body = json::parse(req.body, nullptr, false);
            const std::string token = body.is_object() ? body.value("token", "") : "";
            const size_t a = token.find('.'), b = token.rfind('.');
            bool good = a != std::string::npos && b != a && req.get_param_value("key") == API_KEY;
            if (good) {
                const auto signature = FromBase64Url(token.substr(b + 1));
                EVP_MD_CTX* ctx = EVP_MD_CTX_new();
                good = signature && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                       EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                                        reinterpret_cast<const unsigned char*>(token.data()), b) == 1;
                EVP_MD_CTX_free(ctx);
            }
            if (!good) {
                res.status = 400;
                res.set_content(R"({"error":{"code":400,"message":"INVALID_CUSTOM_TOKEN"}})", "application/json");
                return;
            }
            {
                std::lock_guard lock(mutex);
                claimsSeen.push_back(json::parse(*FromBase64Url(token.substr(a + 1, b - a - 1)), nullptr, false));
            }
            const auto local = support::Wire("POST", dbUrl + "/v1/token?key=" + API_KEY,
                                             std::string("grant_type=service_account&account=verifier&secret=") + SECRET,
                                             {"Content-Type: application/x-www-form-urlencoded"});
            const json minted = json::parse(local.body, nullptr, false);
            res.set_content(json{{"idToken", minted.value("id_token", "")}, {"refreshToken", "unused"}, {"expiresIn", "3600"}}.dump(),
                            "application/json");
        });
    });

    // A best to prove, played without a network.
    engine = support::StartGame("GameScene", support::Seeded(9)).engine;
    engine->RunFrame();
    const int score = PlayToTheEnd(*engine);
    ASSERT_GE(score, 0);
    const std::vector<uint8_t> bytes = GameManager::LastReplay();
    engine.reset();
    const json ada = SignIn("1001");
    const json entry = {{"CountryCode", "SE"}, {"Replay", replay::ToBase64(bytes)}, {"Score", score}, {"UserName", "Ada"}};
    ASSERT_EQ(support::Wire("PUT", db.Url() + "/Replays/1001.json?auth=" + ada["idToken"].get<std::string>(), entry.dump()).status,
              200);

    const std::string settings = dir.Write("hosted.json", json{{"databaseUrl", db.Url()},
                                                               {"identityEndpoint", identity.Root()},
                                                               {"apiKey", API_KEY},
                                                               {"account", "verifier"},
                                                               {"serviceAccountKeyFile", keyJson}}
                                                              .dump());
    const std::string err = dir.File("err");
    const int status = std::system(("timeout 120 '" ORNAMO_VERIFY_BINARY "' --settings '" + settings + "' --once 2>'" +
                                    err + "' </dev/null >/dev/null")
                                       .c_str());
    EXPECT_EQ(WEXITSTATUS(status), 0) << support::ReadBytes(err);
    EXPECT_EQ(Read("/Leaderboard/1001"),
              (json{{"CountryCode", "SE"}, {"FbId", "1001"}, {"Score", score}, {"UserName", "Ada"}}))
        << support::ReadBytes(err);
    std::lock_guard lock(mutex);
    ASSERT_FALSE(claimsSeen.empty());
    EXPECT_EQ(claimsSeen[0]["uid"], "verifier");
    EXPECT_EQ(claimsSeen[0]["claims"]["verifier"], true);
    EXPECT_EQ(claimsSeen[0]["iss"], "verify@example.invalid");
    EXPECT_EQ(claimsSeen[0]["aud"],
              "https://identitytoolkit.googleapis.com/google.identity.identitytoolkit.v1.IdentityToolkit");
    EXPECT_EQ(support::ReadBytes(err).find("PRIVATE KEY"), std::string::npos) << "the key is never shown";
    EVP_PKEY_free(key);
}

// Polling at a set period instead of the stream: new replays are found at the next look,
// and one that cannot beat the board's record is left unplayed.
TEST_F(VerifiedBoard, PollingFindsNewReplaysAndLeavesOnesNotBeyondTheBoard) {
    engine = support::StartGame("GameScene", support::Seeded(9)).engine;
    engine->RunFrame();
    const int score = PlayToTheEnd(*engine);
    ASSERT_GE(score, 0);
    const std::string replayText = replay::ToBase64(GameManager::LastReplay());
    engine.reset();

    const std::string settings = dir.Write("poll.json", json{{"databaseUrl", db.Url()},
                                                             {"apiKey", API_KEY},
                                                             {"secretFile", keyFile},
                                                             {"pollSeconds", 1}}
                                                            .dump());
    VerifierProcess verifier(settings, dir.File("poll.log"));
    ASSERT_TRUE(verifier.Running());
    const json ada = SignIn("1001");
    const std::string url = db.Url() + "/Replays/1001.json?auth=" + ada["idToken"].get<std::string>();
    const json entry = {{"CountryCode", "SE"}, {"Replay", replayText}, {"Score", score}, {"UserName", "Ada"}};
    ASSERT_EQ(support::Wire("PUT", url, entry.dump()).status, 200);
    ASSERT_TRUE(verifier.WaitForLog("recorded " + std::to_string(score) + " for 1001")) << verifier.Log();
    EXPECT_EQ(verifier.Log().find("event stream"), std::string::npos) << "it polls, as told";

    // The same game sent again under a new name: not beyond the record, so not played again.
    json again = entry;
    again["UserName"] = "Ada L.";
    ASSERT_EQ(support::Wire("PUT", url, again.dump()).status, 200);
    ASSERT_TRUE(verifier.WaitForLog("not beyond the board's " + std::to_string(score))) << verifier.Log();
    EXPECT_EQ(Read("/Leaderboard/1001")["UserName"], "Ada");
}

// A game counts once, for the first player whose replay of it was verified: the verifier
// claims its seed for that player before it writes the record, and a replay of the same game
// (a copy, or the same start with other moves at the end) sent by anyone else is refused.
TEST_F(VerifiedBoard, AGameCountsOnceForTheFirstPlayerWhoseReplayOfItWasVerified) {
    const replay::Replay first = PlayedGame(7);
    ASSERT_GT(first.claim.score, 0);
    // A's second game, a better one (the first seed after 7 whose bot game scores more).
    replay::Replay better;
    for (uint32_t seed = 8; seed < 40 && better.claim.score <= first.claim.score; ++seed) better = PlayedGame(seed);
    ASSERT_GT(better.claim.score, first.claim.score);
    ASSERT_NE(better.seed, first.seed);
    // The first game left halfway: the same game, shorter, with less on its score.
    const replay::Replay half = LeftAt(first, first.Frames() / 2);
    ASSERT_GT(half.claim.score, 0);
    ASSERT_LT(half.claim.score, first.claim.score);
    // The first game with its last quarter's moves left out.
    const replay::Replay otherEnd = OtherEnd(first, first.Frames() * 3 / 4);
    ASSERT_NE(replay::Write(otherEnd), replay::Write(first));
    ASSERT_GT(otherEnd.claim.score, 0);
    for (const replay::Replay* r : std::initializer_list<const replay::Replay*>{&first, &better, &half, &otherEnd}) ASSERT_TRUE(replay::Verify(replay::Write(*r)).whole);

    // B (2002) has a record of their own already, below what A's game is worth.
    const json bRecord = {{"CountryCode", "FR"}, {"FbId", "2002"}, {"Score", 0}, {"UserName", "Bo"}};
    ASSERT_EQ(support::Wire("PUT", db.Url() + "/Leaderboard/2002.json?auth=" + VerifierToken(), bRecord.dump()).status, 200);

    VerifierProcess verifier(VerifierSettings(), dir.File("verify.log"));
    ASSERT_TRUE(verifier.Running());
    // A sends the game left halfway, then the whole game: the same player's game, longer.
    Send("1001", half, "Ada");
    ASSERT_TRUE(verifier.WaitForLog("recorded " + std::to_string(half.claim.score) + " for 1001")) << verifier.Log();
    EXPECT_EQ(Claim(first.seed), "1001") << "the game's seed is claimed for the player it was verified for";
    Send("1001", first, "Ada");
    ASSERT_TRUE(verifier.WaitForLog("recorded " + std::to_string(first.claim.score) + " for 1001")) << verifier.Log();

    // B sends A's game as it is, then with other moves at the end: both refused as copies.
    struct Copy {
        const replay::Replay* game;
        const char* what;
    };
    const std::string line = "refused the replay of 2002: it is a copy of a game verified for 1001 (seed " +
                             std::to_string(first.seed) + ")";
    auto refusals = [&] {
        size_t n = 0;
        const std::string log = verifier.Log();
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    };
    size_t refused = 0;
    for (const Copy& c : {Copy{&first, "a copy"}, Copy{&otherEnd, "the same start, other moves at the end"}}) {
        SCOPED_TRACE(c.what);
        Send("2002", *c.game, "Bo");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (refusals() <= refused && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(refusals(), refused + 1) << verifier.Log();
        ++refused;
        EXPECT_EQ(Read("/Leaderboard/2002"), bRecord) << "B's record stays as it was";
        EXPECT_EQ(Claim(first.seed), "1001") << "the claim never changes";
    }

    // A's second, better game is A's.
    Send("1001", better, "Ada");
    ASSERT_TRUE(verifier.WaitForLog("recorded " + std::to_string(better.claim.score) + " for 1001")) << verifier.Log();
    EXPECT_EQ(Read("/Leaderboard/1001")["Score"], better.claim.score);
    EXPECT_EQ(Claim(better.seed), "1001");

    // A player cannot claim a game directly, whether it is claimed already or not.
    const std::string bToken = SignIn("2002")["idToken"];
    for (const uint32_t seed : {first.seed, first.seed ^ 0x5a5a5a5au}) {
        const auto direct = support::Wire("PUT", db.Url() + "/VerifiedGames/" + std::to_string(seed) + ".json?auth=" + bToken,
                                          json("2002").dump());
        EXPECT_EQ(direct.status, 401) << seed;
    }
    EXPECT_EQ(Claim(first.seed), "1001");
    EXPECT_TRUE(Claim(first.seed ^ 0x5a5a5a5au).is_null());
    EXPECT_EQ(Read("/Leaderboard/2002"), bRecord);
}

// The claim is written before the record: a verifier whose record write fails (or that stops
// between the two) leaves a claim for the right player, the next look writes the record, and a
// copy sent meanwhile gets nothing.
TEST_F(VerifiedBoard, AClaimWithoutItsRecordIsCompletedLaterAndLetsNoCopyIn) {
    const replay::Replay game = PlayedGame(7);
    ASSERT_GT(game.claim.score, 0);
    Send("1001", game, "Ada");

    // The database as the verifier sees it, but every write of a record answered 503.
    const std::string dbUrl = db.Url();
    std::mutex mutex;
    int recordWritesFailed = 0;
    support::LoopbackServer failing([&](httplib::Server& server) {
        auto forward = [&](const httplib::Request& req, httplib::Response& res) {
            if (req.method == "PUT" && req.path.rfind("/Leaderboard/", 0) == 0) {
                std::lock_guard lock(mutex);
                ++recordWritesFailed;
                res.status = 503;
                res.set_content(R"({"error":"unavailable"})", "application/json");
                return;
            }
            std::vector<std::string> headers;
            if (req.has_header("Content-Type")) headers.push_back("Content-Type: " + req.get_header_value("Content-Type"));
            const auto answer = support::Wire(req.method, dbUrl + req.target, req.body, headers);
            res.status = static_cast<int>(answer.status);
            res.set_content(answer.body, "application/json");
        };
        server.Get(".*", forward);
        server.Put(".*", forward);
        server.Post(".*", forward);
    });
    const std::string throughFailing = dir.Write("failing.json", json{{"databaseUrl", failing.Root()},
                                                                      {"apiKey", API_KEY},
                                                                      {"secretFile", keyFile}}
                                                                     .dump());
    auto once = [&](const std::string& settings, const std::string& log) {
        const int status = std::system(("timeout 120 '" ORNAMO_VERIFY_BINARY "' --settings '" + settings + "' --once 2>'" +
                                        log + "' </dev/null >/dev/null")
                                           .c_str());
        EXPECT_EQ(WEXITSTATUS(status), 0) << support::ReadBytes(log);
        return support::ReadBytes(log);
    };
    const std::string failed = once(throughFailing, dir.File("failing.log"));
    EXPECT_NE(failed.find("could not write the record of 1001 (503)"), std::string::npos) << failed;
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(recordWritesFailed, 1);
    }
    EXPECT_EQ(Claim(game.seed), "1001") << "the claim went first";
    EXPECT_TRUE(Read("/Leaderboard/1001").is_null());

    // Before the verifier looks again, B sends A's game as their own.
    Send("2002", game, "Bo");
    const std::string again = once(VerifierSettings(), dir.File("again.log"));
    EXPECT_NE(again.find("recorded " + std::to_string(game.claim.score) + " for 1001"), std::string::npos) << again;
    EXPECT_NE(again.find("refused the replay of 2002: it is a copy of a game verified for 1001"), std::string::npos) << again;
    EXPECT_EQ(Read("/Leaderboard/1001"),
              (json{{"CountryCode", "SE"}, {"FbId", "1001"}, {"Score", game.claim.score}, {"UserName", "Ada"}}));
    EXPECT_TRUE(Read("/Leaderboard/2002").is_null());
    EXPECT_EQ(Claim(game.seed), "1001");
}

// A database whose rules let the verifier read no claims (rules of before, say) gets no record:
// the verifier cannot tell whose the game is, so it writes nothing and tries again later.
TEST_F(VerifiedBoard, NoRecordIsWrittenWhenTheGamesClaimCannotBeRead) {
    const replay::Replay game = PlayedGame(7);
    ASSERT_GT(game.claim.score, 0);
    Send("1001", game, "Ada");
    const std::string settings = dir.Write("elsewhere.json", json{{"databaseUrl", db.Url()},
                                                                  {"apiKey", API_KEY},
                                                                  {"secretFile", keyFile},
                                                                  {"gamesTable", "Unreadable"}}
                                                                 .dump());
    const std::string log = dir.File("unreadable.log");
    const int status = std::system(("timeout 120 '" ORNAMO_VERIFY_BINARY "' --settings '" + settings + "' --once 2>'" + log +
                                    "' </dev/null >/dev/null")
                                       .c_str());
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(support::ReadBytes(log).find("could not read who game " + std::to_string(game.seed) + " counts for (401)"),
              std::string::npos)
        << support::ReadBytes(log);
    EXPECT_TRUE(Read("/Leaderboard/1001").is_null());
}

// A game that earns its player no record (their record is higher already) is still theirs:
// played and claimed, so that nobody else's copy of it is recorded.
TEST_F(VerifiedBoard, AGameNotBeyondItsPlayersRecordIsStillClaimedForThem) {
    const replay::Replay game = PlayedGame(7);
    ASSERT_GT(game.claim.score, 0);
    const json aRecord = {{"CountryCode", "SE"}, {"FbId", "1001"}, {"Score", game.claim.score + 1000}, {"UserName", "Ada"}};
    ASSERT_EQ(support::Wire("PUT", db.Url() + "/Leaderboard/1001.json?auth=" + VerifierToken(), aRecord.dump()).status, 200);
    Send("1001", game, "Ada");
    const std::string settings = VerifierSettings();
    auto once = [&](const std::string& name) {
        const std::string log = dir.File(name);
        const int status = std::system(("timeout 120 '" ORNAMO_VERIFY_BINARY "' --settings '" + settings + "' --once 2>'" +
                                        log + "' </dev/null >/dev/null")
                                           .c_str());
        EXPECT_EQ(WEXITSTATUS(status), 0);
        return support::ReadBytes(log);
    };
    const std::string first = once("first.log");
    EXPECT_NE(first.find("the replay of 1001 claims " + std::to_string(game.claim.score) + ", not beyond the board's " +
                         std::to_string(game.claim.score + 1000) + "; its game (seed " + std::to_string(game.seed) +
                         ") is claimed for 1001"),
              std::string::npos)
        << first;
    EXPECT_EQ(Claim(game.seed), "1001");
    EXPECT_EQ(Read("/Leaderboard/1001"), aRecord) << "no record earned";

    Send("2002", game, "Bo");
    const std::string second = once("second.log");
    EXPECT_NE(second.find("refused the replay of 2002: it is a copy of a game verified for 1001"), std::string::npos)
        << second;
    EXPECT_TRUE(Read("/Leaderboard/2002").is_null());
    // The player's own replay, seen again, is left unplayed: its game is claimed already.
    EXPECT_NE(second.find("not beyond the board's " + std::to_string(game.claim.score + 1000) + "\n"), std::string::npos)
        << second;
}

}  // namespace
