#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "framework/AppSettings.h"
#include "leaderboard/data/DatabaseIdentity.h"
#include "leaderboard/data/GameFirebaseConfig.h"
#include "leaderboard/data/LeaderConfig.h"
#include "platform/secrets/SecretStore.h"
#include "player/DataManager.h"
#include "tests/online/LeaderWorld.h"
#include "tests/support/DbServer.h"
#include "tests/support/FakeSocialServer.h"
#include "tests/support/RecordingProxy.h"
#include "tests/support/TempDir.h"

// The game's side of the verified board, against the local server with the verified rules:
// with `verifiedScores` a best goes out as its replay to Replays/<id>, by the same owed-upload
// rules as a record, and nothing is written to the leaderboard.
namespace {

using KestrelGame::DataManager;
using nlohmann::json;

constexpr const char* API_KEY = "game-key-5150";
constexpr const char* ME = "1001";
constexpr const char* REPLAY = "T1JOUgEAAAA=";  // the rules judge its size, the verifier its bytes

LeaderConfig Record(const std::string& id, const std::string& country) {
    LeaderConfig record(id, "Ada", country);
    record.Score = 0;
    return record;
}

class VerifiedUpload : public ::testing::Test {
protected:
    support::FakeSocialServer social;
    support::DbServer db{support::ReadBytes(std::string(ORNAMO_SOURCE_DIR) + "/tools/ornamo-db/verified-rules.json"),
                         {"--social-endpoint", social.Root(), "--api-key", API_KEY}};
    support::RecordingProxy proxy{db.Url()};
    support::TempDir dir;
    KestrelGame::AppSettings saved = KestrelGame::AppSettings::Current();
    std::unique_ptr<support::LeaderWorld> world;

    void SetUp() override {
        support::UseSignedDatabase(proxy.Url(), API_KEY, dir.File("refresh-token"));
        KestrelGame::AppSettings::Current().verifiedScores = true;
        DatabaseIdentity::Get().Reset();
        world = std::make_unique<support::LeaderWorld>(proxy.Url());
        DatabaseIdentity::Get().SignIn(support::FakeSocialServer::TOKEN);
        DataManager::SetFbId(ME);
    }
    void TearDown() override {
        world.reset();
        DatabaseIdentity::Get().Reset();
        platform::SetSecrets(nullptr);
        KestrelGame::AppSettings::Current() = saved;
    }

    int SendPending() {
        std::optional<int> flag;
        GameFirebaseConfig::Instance()->SendPending([&](int f) { flag = f; });
        if (!world->RunUntil([&] { return flag.has_value(); })) return -1;
        return *flag;
    }
    json Online(const std::string& path) { return json::parse(support::Wire("GET", db.Url() + path + ".json").body, nullptr, false); }
};

TEST_F(VerifiedUpload, ABestGoesOutAsItsReplayAndNothingToTheBoard) {
    DataManager::SetMeLeader(Record(ME, "SE"));
    DataManager::SetBest(75, REPLAY);
    DataManager::OweUpload(75);
    EXPECT_EQ(SendPending(), 1);
    EXPECT_EQ(Online("/Replays/1001"),
              (json{{"CountryCode", "SE"}, {"Replay", REPLAY}, {"Score", 75}, {"UserName", "Ada"}}));
    EXPECT_TRUE(Online("/Leaderboard/1001").is_null());
    EXPECT_EQ(proxy.Count("PUT", "/Leaderboard/"), 0) << "the game writes nothing to the board itself";
    EXPECT_EQ(proxy.Count("PUT", "/Replays/1001.json"), 1);
    EXPECT_EQ(DataManager::GetOwedUpload(), std::nullopt) << "the acknowledgement settles the debt";
}

TEST_F(VerifiedUpload, ABestWithoutItsReplayIsNotSentAndStaysOwed) {
    DataManager::SetMeLeader(Record(ME, "SE"));
    DataManager::SetBest(75);
    DataManager::OweUpload(75);
    EXPECT_EQ(SendPending(), 0);
    world->RunFor(0.3);
    EXPECT_EQ(proxy.Count("PUT", "/"), 0);
    EXPECT_EQ(DataManager::GetOwedUpload(), 75);
}

// A replay the rules refuse is final for that best, as a refused record is: the debt is
// settled against the board and nothing is sent again against the refusal.
TEST_F(VerifiedUpload, ARefusedReplayIsFinalAndNeverSentAgain) {
    DataManager::SetMeLeader(Record(ME, "se"));  // the rules take two capital letters only
    DataManager::SetBest(75, REPLAY);
    DataManager::OweUpload(75);
    EXPECT_LE(SendPending(), 0);
    EXPECT_TRUE(Online("/Replays/1001").is_null());
    EXPECT_EQ(DataManager::GetOwedUpload(), std::nullopt);

    const size_t puts = proxy.Count("PUT", "/");
    EXPECT_EQ(SendPending(), 1) << "nothing is owed";
    EXPECT_EQ(proxy.Count("PUT", "/"), puts) << "no write against the refusal";
}

}  // namespace

namespace {

TEST_F(VerifiedUpload, ARecordWrittenDirectlyIsNotSentInThisMode) {
    std::optional<int> flag;
    LeaderConfig record = Record(ME, "SE");
    record.Score = 90;
    GameFirebaseConfig::Instance()->SaveScore(record, [&](int f) { flag = f; });
    GameFirebaseConfig::Instance()->SaveScore(record);
    world->RunFor(0.3);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(proxy.Count("PUT", "/"), 0);
}

}  // namespace
