#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/Button.h"
#include "engine/Engine.h"
#include "engine/Prefs.h"
#include "platform/headless/HeadlessPlatform.h"
#include "framework/AppSettings.h"
#include "scenes/Scenes.h"
#include "services/ui/Services.h"
#include "player/SoundPlayer.h"
#include "sdk/Analytics.h"
#include "sdk/NativeDialog.h"
#include "sdk/TestAds.h"
#include "services/data/KestrelAdsManager.h"
#include "services/data/KestrelExecute.h"
#include "tests/support/GameWorld.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SdkDoubles.h"
#include "tests/support/World.h"

// Every logged line, one per line.
inline std::string LogText(const support::LogCapture& log) {
    std::string all;
    for (const auto& l : log.Lines()) all += l.text + "\n";
    return all;
}
inline bool Logged(const support::LogCapture& log, std::string_view part) {
    return LogText(log).find(part) != std::string::npos;
}

// A headless engine with the service object and a sound player, both ad
// networks replaced by test doubles, analytics recorded and the native dialog
// answered by the test as a script would.
class ServicesFixture : public ::testing::Test {
public:
    // Sets the policy values that the tests name.
    struct Policy {
        int mode = 0, admob = 2, secondaryCount = 1, time = 30;
    };

protected:
    void SetUp() override {
        support::LoadArtOnce();  // for the tests' bare engines as well
        savedSettings = KestrelGame::AppSettings::Current();
        KestrelGame::AppSettings::Current().databaseUrl.clear();
        KestrelGame::AppSettings::Current().geoEndpoint.clear();
        auto p = std::make_unique<sdk::TestPrimaryAds>();
        primary = p.get();
        sdk::SetPrimaryAds(std::move(p));
        auto s = std::make_unique<sdk::TestSecondaryAds>();
        secondary = s.get();
        sdk::SetSecondaryAds(std::move(s));
        auto a = std::make_unique<sdk::RecordingAnalytics>();
        analytics = a.get();
        sdk::SetAnalytics(std::move(a));
        auto d = std::make_unique<sdk::ScriptedDialog>();
        dialog = d.get();
        sdk::SetNativeDialog(std::move(d));
    }

    void TearDown() override {
        engine.reset();
        support::ClearSdkDoubles();
        KestrelGame::AppSettings::Current() = savedSettings;
    }

    // A bare engine with the service object (started, its configuration read
    // offline: the fallback) and a sound player.
    void Boot(const std::string& dataDir = "") {
        engine.reset();
        support::WorldOptions options = support::Seeded(7);
        options.dataDir = dataDir;
        support::World world = support::StartGame("", std::move(options));
        headless = world.platform;
        engine = std::move(world.engine);
        scenes::AddServices(*engine);
        scenes::AddSoundPlayer(*engine);
        Frames(3);
        exec = KestrelGame::KestrelExecute::Instance();
        ads = KestrelGame::KestrelAdsManager::Instance();
    }

    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine->RunFrame();
    }
    void Seconds(double s) { Frames(static_cast<int>(s * 60 + 0.5)); }

    void SetPolicy(Policy p) {
        exec->Mode_Ads = p.mode;
        exec->Admob_Ads = p.admob;
        exec->Secondary_Ads = p.secondaryCount;
        exec->Time_Ads = p.time;
    }

    void Click(const std::string& name) {
        engine::Button* b = engine->FindButton(name);
        ASSERT_NE(b, nullptr) << "no clickable " << name;
        engine->PressButton(*b);
        engine->ReleaseButton(*b, true);
    }

    // Answers the dialog that waits; the answer runs in the next frame.
    void Answer(bool positive) {
        ASSERT_TRUE(dialog->Answer(positive)) << "no dialog waits";
        Frames(1);
    }

    std::vector<std::string> EventNames() const {
        std::vector<std::string> out;
        for (auto& e : analytics->events) out.push_back(e.name);
        return out;
    }

    std::unique_ptr<engine::Engine> engine;
    platform::HeadlessPlatform* headless = nullptr;
    sdk::TestPrimaryAds* primary = nullptr;
    sdk::TestSecondaryAds* secondary = nullptr;
    sdk::RecordingAnalytics* analytics = nullptr;
    sdk::ScriptedDialog* dialog = nullptr;
    KestrelGame::KestrelExecute* exec = nullptr;
    KestrelGame::KestrelAdsManager* ads = nullptr;
    KestrelGame::AppSettings savedSettings;
};
