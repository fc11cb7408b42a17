/*
 * Plays one stretch of the game with its online services: start on the home scene, wait for the
 * configuration and the tile icons, press play, then end the game and look at the ads. The
 * database and icon servers run on loopback, and the state is read mostly from the engine's Dump,
 * so the checks depend on its key names. Each stage waits for the one before, since the
 * configuration names the icon addresses. The engine must go before the servers it talks to, which
 * is why the test resets it at its end.
 */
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
#include "framework/AppSettings.h"
#include "game/GameManager.h"
#include "sdk/Analytics.h"
#include "sdk/DesktopAds.h"
#include "sdk/NativeDialog.h"
#include "services/data/KestrelExecute.h"
#include "tests/support/DbServer.h"
#include "tests/support/GameWorld.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/OnlineData.h"
#include "tests/support/Pictures.h"
#include "tests/support/TempDir.h"
#include "platform/net/CurlTransport.h"
#include "tests/support/World.h"

namespace {

// One icon for every path, on loopback.
class OneIconServer {
public:
    explicit OneIconServer(std::string png)
        : server_([png = std::move(png)](httplib::Server& s) {
              // The pattern matches any path, so each icon address in the configuration gets the
              // same picture.
              s.Get(R"(/.*)",
                    [png](const httplib::Request&, httplib::Response& res) { res.set_content(png, "image/png"); });
          }) {}
    [[nodiscard]] std::string Url(const std::string& path) const { return server_.Url(path); }

private:
    support::LoopbackServer server_;
};

// The whole way: the configuration from the local database server, the tiles'
// icons from a loopback server, the desktop test ads at the placements.
class ServicesScenario : public ::testing::Test {
protected:
    void SetUp() override {
        // AppSettings::Current() is shared by the whole process, so the test changes it and
        // TearDown puts this copy back.
        saved = KestrelGame::AppSettings::Current();
        // Clears providers that an earlier test may have set, so none of them answers at the
        // placements here.
        sdk::SetPrimaryAds(nullptr);
        sdk::SetSecondaryAds(nullptr);
        sdk::SetNativeDialog(std::make_unique<sdk::ScriptedDialog>());
    }
    void TearDown() override {
        // The engine goes first, while the settings and the dialog it ran with are still in place.
        world.reset();
        KestrelGame::AppSettings::Current() = saved;
        sdk::SetNativeDialog(nullptr);
    }

    // At least 1.2 s at the default of 1200 frames. It returns silently when time runs out, so the
    // caller checks the condition again.
    void RunUntil(const std::function<bool()>& done, int maxFrames = 1200) {
        for (int i = 0; i < maxFrames && !done(); ++i) {
            world->RunFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void Click(const char* name) {
        engine::Button* b = world->FindButton(name);
        // This leaves only Click and not the calling test, which goes on after the failure.
        ASSERT_NE(b, nullptr) << name;
        world->PressButton(*b);
        world->ReleaseButton(*b, true);
        // One frame for the engine to act on the press and release.
        world->RunFrame();
    }

    KestrelGame::AppSettings saved;
    // Declared before world, so the directory outlives the engine that uses it.
    support::TempDir data{"ornamo-scenario"};
    std::unique_ptr<engine::Engine> world;
};

TEST_F(ServicesScenario, ConfiguredFromTheDatabaseTheHomeShowsTilesAndTheGameOverAnInterstitial) {
    support::DbServer db;
    OneIconServer icons(support::EncodePicture(16, 16));
    // The callback turns each icon name into an address on the icon server, so the record must be
    // built after that server is up.
    const nlohmann::json config =
        support::ReleaseConfig([&](const std::string& name) { return icons.Url("/i/" + name + ".png"); });
    ASSERT_EQ(support::Wire("PUT", db.Url() + "/Config.json", config.dump()).status, 200);
    KestrelGame::AppSettings::Current().databaseUrl = db.Url();

    support::WorldOptions options = support::Seeded(7);
    options.dataDir = data.Path().string();
    world = support::StartGame("HomeScene", std::move(options)).engine;
    // Set before this test runs its first frame, so that requests from those frames reach the
    // loopback servers.
    world->SetTransport(platform::MakeCurlTransport());
    auto tilesWithIcons = [&] {
        const auto d = world->Dump();
        // The dump may have no tiles yet in the first frames; that counts as 0 and the wait goes
        // on.
        if (!d.contains("tiles")) return 0;
        int n = 0;
        for (auto& [name, t] : d["tiles"].items()) n += t["icon"].get<bool>();
        return n;
    };
    // Three icons mean that the whole chain has worked: configuration read, tiles filled, pictures
    // fetched.
    RunUntil([&] { return tilesWithIcons() == 3; });
    // A snapshot: it does not follow the engine, so it is taken again after the game over.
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
    // Click has run one frame already; this second one lets the scene change finish before the
    // check.
    world->RunFrame();
    ASSERT_EQ(world->ActiveScene(), "GameScene");
    RunUntil([&] { return world->Dump()["ads"]["banner"].get<bool>(); });
    EXPECT_TRUE(world->Dump()["ads"]["banner"].get<bool>()) << "Banner_Ads 1: the banner in play";
    // Called directly, so the test need not play a game through to its end.
    GameManager::Instance()->ShowEndGame();
    world->RunFrame();
    d = world->Dump();
    EXPECT_EQ(d["ads"]["interstitial"], "primary");
    EXPECT_EQ(d["ads"]["currentAds"], 1);
    // db and icons are locals that end before TearDown, so the engine has to let go of its
    // connections here.
    world.reset();
}

}  // namespace
