#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "engine/Engine.h"
#include "engine/Prefs.h"
#include "game/GameManager.h"
#include "leaderboard/data/DatabaseIdentity.h"
#include "platform/secrets/SecretStore.h"
#include "framework/AppSettings.h"
#include "player/DataManager.h"
#include "leaderboard/data/LeaderConfig.h"
#include "leaderboard/ui/LeaderManager.h"
#include "sdk/Analytics.h"
#include "tests/online/LeaderWorld.h"
#include "tests/support/DbServer.h"
#include "tests/support/FakeSocialServer.h"
#include "tests/support/GameWorld.h"
#include "tests/support/Session.h"
#include "tests/support/TempDir.h"

// A player's whole story against the local server with the shipped rules: a login and the
// sign-in exchange write the first record; a later run writes a new best with the kept
// refresh token and no login; nobody else may touch the record; no secret shows anywhere.
namespace {

using nlohmann::json;

constexpr const char* API_KEY = "game-key-5150";

using support::ShippedRules;

std::string ToLeaderboard() {
    std::string s = "wait 1\nclick btnPlay\nframes 5\n";
    for (int i = 0; i < 40; ++i) s += "tap Space\nframes 25\n";
    return s + "wait 3\nclick btnCloseAd\nframes 2\nclick btnHighScore\nframes 3\ndump\n";
}

std::string SignInBody(const std::string& accessToken) {
    return json{{"postBody", "access_token=" + accessToken + "&providerId=facebook.com"},
                {"requestUri", "http://localhost"},
                {"returnSecureToken", true}}
        .dump();
}

// Every file under `folder`, read whole.
std::vector<std::pair<std::string, std::string>> FilesUnder(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.emplace_back(entry.path().string(), support::ReadBytes(entry.path().string()));
    return files;
}

class SignedSession : public ::testing::Test {
protected:
    support::FakeSocialServer social;
    support::DbServer db{ShippedRules(), {"--social-endpoint", social.Root(), "--api-key", API_KEY}};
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

    [[nodiscard]] std::string Settings() const {
        return json{{"databaseUrl", db.Url()},      {"socialEndpoint", social.Root()}, {"identityEndpoint", db.Url()},
                    {"tokenEndpoint", db.Url()},    {"identityApiKey", API_KEY}}
            .dump();
    }
    [[nodiscard]] std::string TokenFile() const { return dir.File("data") + "/refresh-token"; }

    // A later run of the game in this process, on the first run's data folder and secrets.
    void Restart(int best, const LeaderConfig& me) {
        support::UseSignedDatabase(db.Url(), API_KEY, TokenFile());
        DatabaseIdentity::Get().ForgetMemory();
        engine = support::StartGame("GameScene", support::Seeded(7)).engine;
        engine::Prefs& prefs = engine::ActivePrefs();
        prefs.SetInt("bestscore", best);
        prefs.SetString("FbId", me.FbId);
        prefs.SetString("leader_me", me.ToJson());
        engine->RunFrame();
    }

    // The record under `id` once it holds `score`, letting frames run for up to 90 s.
    std::optional<LeaderConfig> RecordOnceScored(const std::string& id, int score) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        std::optional<LeaderConfig> record;
        do {
            engine->RunFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            record = LeaderConfig::FromJson(support::Wire("GET", db.Url() + "/Leaderboard/" + id + ".json").body);
        } while ((!record || record->Score != score) && std::chrono::steady_clock::now() < end);
        return record;
    }
};

TEST_F(SignedSession, LoginExchangeWriteThenANewBestAfterARestartWithoutLogin) {
    // First run: the game ends, the player logs in on the board; the first record goes out signed.
    const support::Session first = support::RunSession(
        dir, Settings(), ToLeaderboard() + "click btnLogin\nframes 3\nwait 3\ndump\n", 3);
    ASSERT_EQ(first.code, 0) << first.err;
    ASSERT_EQ(first.dumps.size(), 2u);
    EXPECT_FALSE(first.dumps[1]["leaderboard"]["login"]);
    const auto written = LeaderConfig::FromJson(support::Wire("GET", db.Url() + "/Leaderboard/1001.json").body);
    ASSERT_TRUE(written) << "the first login wrote the record, signed: " << first.err;
    EXPECT_EQ(written->UserName, "Ada");
    EXPECT_EQ(written->Score, first.dumps[1]["best"].get<int>());

    // The refresh token is kept in a file only the player can read.
    struct stat info {};
    ASSERT_EQ(::stat(TokenFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const json kept = json::parse(support::ReadBytes(TokenFile()));
    const std::string refreshToken = kept["secret"];
    ASSERT_FALSE(refreshToken.empty());

    // A later run: no ID token in memory, no login; the new best is written on the kept token.
    const size_t socialRequests = social.Requests().size();
    Restart(written->Score, *written);
    GameManager* gm = GameManager::Instance();
    gm->totalScore = written->Score + 250;
    gm->ShowEndGame();
    const auto raised = RecordOnceScored("1001", written->Score + 250);
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->Score, written->Score + 250) << "the returning player's best reached the board";
    EXPECT_EQ(social.Requests().size(), socialRequests) << "no login, not even a look at the social network";
    EXPECT_TRUE(LeaderManager::SignedIn());

    // Another player, signed in for real, may not touch the record.
    social.userId = "2002";
    const auto other = support::Wire("POST", db.Url() + "/v1/accounts:signInWithIdp?key=" + API_KEY,
                                     SignInBody(support::FakeSocialServer::TOKEN));
    ASSERT_EQ(other.status, 200) << other.body;
    const std::string otherToken = json::parse(other.body)["idToken"];
    LeaderConfig stolen = *raised;
    stolen.Score = 999999;
    const auto refused = support::Wire("PUT", db.Url() + "/Leaderboard/1001.json?auth=" + otherToken, stolen.ToJson());
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body, R"({"error":"Permission denied"})");
    EXPECT_EQ(LeaderConfig::FromJson(support::Wire("GET", db.Url() + "/Leaderboard/1001.json").body)->Score,
              raised->Score);
    // An unsigned write of the record is refused as well.
    EXPECT_EQ(support::Wire("PUT", db.Url() + "/Leaderboard/1001.json", stolen.ToJson()).status, 401);

    // No token of any kind in what the run printed, in the data folder (but the token's own
    // file) or in the server's log and data.
    const std::string idHeader = otherToken.substr(0, otherToken.find('.') + 1);
    std::vector<std::pair<std::string, std::string>> places = FilesUnder(dir.File("data"));
    for (const auto& file : FilesUnder(db.Dir().Path().string())) places.push_back(file);
    places.emplace_back("stdout", [&] {
        std::string all;
        for (const auto& d : first.dumps) all += d.dump();
        return all;
    }());
    places.emplace_back("stderr", first.err);
    for (const auto& [name, text] : places) {
        if (name == TokenFile()) continue;
        EXPECT_EQ(text.find(support::FakeSocialServer::TOKEN), std::string::npos) << "the social token in " << name;
        EXPECT_EQ(text.find(refreshToken), std::string::npos) << "the refresh token in " << name;
        EXPECT_EQ(text.find(idHeader), std::string::npos) << "an ID token in " << name;
    }
}

// A refresh token the service refuses is dropped: the board offers the login again, and
// the best stays the player's.
TEST_F(SignedSession, ARefusedRefreshTokenMeansLogInAgainNeverALostBest) {
    std::filesystem::create_directories(dir.File("data"));
    platform::MakeFileSecrets(TokenFile())->Save(db.Url(), "not-a-token-the-server-made");
    LeaderConfig me("1001", "Ada", "SE");
    me.Score = 40;
    Restart(40, me);
    EXPECT_TRUE(LeaderManager::SignedIn()) << "a kept refresh token counts until it is refused";
    GameManager* gm = GameManager::Instance();
    gm->totalScore = 90;
    gm->ShowEndGame();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::filesystem::exists(TokenFile()) && std::chrono::steady_clock::now() < end) {
        engine->RunFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(std::filesystem::exists(TokenFile())) << "the refused refresh token is forgotten";
    EXPECT_FALSE(LeaderManager::SignedIn()) << "shown as the login button";
    EXPECT_EQ(KestrelGame::DataManager::GetBest(), 90) << "the best is kept for the next login to write";
    EXPECT_EQ(support::Wire("GET", db.Url() + "/Leaderboard/1001.json").body, "null") << "nothing unsigned went out";
}

}  // namespace
