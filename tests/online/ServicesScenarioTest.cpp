#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "engine/Button.h"
#include "engine/Dump.h"
#include "engine/Engine.h"
#include "platform/headless/HeadlessPlatform.h"
#include "player/AppSettings.h"
#include "game/GameManager.h"
#include "sdk/Analytics.h"
#include "sdk/DesktopAds.h"
#include "sdk/NativeDialog.h"
#include "online/KestrelExecute.h"
#include "tests/support/DbServer.h"
#include "tests/support/GameWorld.h"
#include "tests/support/TempDir.h"
#include "platform/net/CurlTransport.h"
#include "tests/support/World.h"

namespace {

// One icon for every path, on loopback.
class OneIconServer {
public:
    explicit OneIconServer(std::string png) {
        server_.Get(R"(/.*)",
                    [png](const httplib::Request&, httplib::Response& res) { res.set_content(png, "image/png"); });
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~OneIconServer() {
        server_.stop();
        thread_.join();
    }
    [[nodiscard]] std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

std::string Png() {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_ABGR8888);
    SDL_FillRect(s, nullptr, 0xff3fa0ffu);
    support::TempDir dir("ornamo-png");
    const std::string path = dir.File("i.png");
    IMG_SavePNG(s, path.c_str());
    SDL_FreeSurface(s);
    return support::ReadBytes(path);
}

// The whole way: the configuration from the local database server, the tiles'
// icons from a loopback server, the desktop test ads at the placements.
class ServicesScenario : public ::testing::Test {
protected:
    void SetUp() override {
        saved = KestrelGame::AppSettings::Current();
        sdk::SetPrimaryAds(nullptr);
        sdk::SetSecondaryAds(nullptr);
        sdk::SetNativeDialog(std::make_unique<sdk::ScriptedDialog>());
    }
    void TearDown() override {
        world.reset();
        KestrelGame::AppSettings::Current() = saved;
        sdk::SetNativeDialog(nullptr);
    }

    void RunUntil(const std::function<bool()>& done, int maxFrames = 1200) {
        for (int i = 0; i < maxFrames && !done(); ++i) {
            world->RunFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void Click(const char* name) {
        engine::Button* b = world->FindButton(name);
        ASSERT_NE(b, nullptr) << name;
        world->PressButton(*b);
        world->ReleaseButton(*b, true);
        world->RunFrame();
    }

    KestrelGame::AppSettings saved;
    support::TempDir data{"ornamo-scenario"};
    std::unique_ptr<engine::Engine> world;
};

TEST_F(ServicesScenario, ConfiguredFromTheDatabaseTheHomeShowsTilesAndTheGameOverAnInterstitial) {
    support::DbServer db;
    OneIconServer icons(Png());
    const nlohmann::json config = {
        {"Mode_Ads", 0},
        {"Admob_Ads", 2},
        {"Unity_Ads", 1},
        {"Pause_Ads", 0},
        {"Over_Ads", 1},
        {"Replay_Ads", 1},
        {"Time_Ads", 30},
        {"Banner_Ads", 1},
        {"Display_Ads", 1},
        {"MoreGame",
         {{{"appPackage", "com.kestrel.stack"}, {"appId", "com.kestrel.stack"}, {"appIcon", icons.Url("/i/stack.png")}},
          {{"appPackage", "com.kestrel.ornamo"},
           {"appId", "com.kestrel.ornamo"},
           {"appIcon", icons.Url("/i/self.png")}},
          {{"appPackage", "com.kestrel.drift"},
           {"appId", "com.kestrel.drift"},
           {"appIcon", icons.Url("/i/drift.png")}}}}};
    ASSERT_EQ(support::Wire("PUT", db.Url() + "/Config.json", config.dump()).status, 200);
    KestrelGame::AppSettings::Current().databaseUrl = db.Url();

    support::WorldOptions options = support::Seeded(7);
    options.dataDir = data.Path().string();
    world = support::StartGame("HomeScene", std::move(options)).engine;
    world->SetTransport(engine::MakeCurlTransport(5));
    auto tilesWithIcons = [&] {
        const auto d = world->Dump();
        if (!d.contains("tiles")) return 0;
        int n = 0;
        for (auto& [name, t] : d["tiles"].items()) n += t["icon"].get<bool>();
        return n;
    };
    RunUntil([&] { return tilesWithIcons() == 3; });
    nlohmann::json d = world->Dump();
    EXPECT_EQ(d["config"]["Banner_Ads"], 1);
    EXPECT_EQ(d["config"]["Display_Ads"], 1);
    EXPECT_EQ(d["config"]["listApp"].size(), 2u) << "the app itself is not promoted";
    EXPECT_EQ(tilesWithIcons(), 3);
    // tile1 and tile3 advertise the same game.
    EXPECT_EQ(d["tiles"]["tile1"]["appPackage"], d["tiles"]["tile3"]["appPackage"]);
    // The rectangle loads after its delay.
    RunUntil([&] { return world->Dump()["ads"]["rect"].get<bool>(); });
    EXPECT_TRUE(world->Dump()["ads"]["rect"].get<bool>());

    Click("btnPlay");
    world->RunFrame();
    ASSERT_EQ(world->ActiveScene(), "GameScene");
    RunUntil([&] { return world->Dump()["ads"]["banner"].get<bool>(); });
    EXPECT_TRUE(world->Dump()["ads"]["banner"].get<bool>()) << "Banner_Ads 1: the banner in play";
    GameManager::Instance()->ShowEndGame();
    world->RunFrame();
    d = world->Dump();
    EXPECT_EQ(d["ads"]["interstitial"], "primary");
    EXPECT_EQ(d["ads"]["currentAds"], 1);
    world.reset();
}

}  // namespace
