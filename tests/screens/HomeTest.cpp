/*
 * Drives the home screen frame by frame in a headless engine and checks what a player would see
 * and hear there: the mode panel, music, links, leaderboard, promotion tiles and the top player's
 * card. A test first sets the stored settings, transport or top player it needs, then calls
 * Launch, or LaunchHome to run on until the panel has opened. Checks read the engine's dump or the
 * scene's objects directly. Reading a dump also empties the list of played sounds, so tests call
 * Effects() before a click to drop the older ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/Image.h"
#include "engine/Resources.h"
#include "engine/Text.h"
#include "leaderboard/data/LeaderConfig.h"
#include "player/DataManager.h"
#include "game/GameManager.h"
#include "screens/home/HomeManager.h"
#include "game/Rewards.h"
#include "screens/mode/PanelMode.h"
#include "leaderboard/data/CountryItem.h"
#include "leaderboard/ui/LeaderItem.h"
#include "leaderboard/ui/LeaderManager.h"
#include "leaderboard/ui/LeaderboardScreen.h"
#include "framework/JsonHelper.h"
#include "player/SoundManager.h"
#include "screens/splash/SplashManager.h"
#include "kit/StillUnderShade.h"
#include "services/ui/AdsOther.h"
#include "services/data/KestrelConfigs.h"
#include "tests/support/GameWorld.h"
#include "tests/support/OnlineData.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/World.h"

namespace {

using Check = sdk::RecordingAnalytics::Check;
using sdk::DependencyStatus;

// Frames of the home screen's 0.5 s opening that surely have finished it.
constexpr int OPENED = 36;

// The program from its first scene, offline, with test ads and recorded analytics.
class HomeTest : public ServicesFixture {
protected:
    // The analytics result is set before the engine is built, so the check started by the first
    // scene already finds it. The old engine is destroyed before the new one is made, which lets a
    // test launch several times in a loop. No frame runs here: a test that calls Launch alone can
    // watch the very first frames.
    void Launch(Check check = Check::Available) {
        analytics->check = check;
        engine.reset();
        support::World world = support::StartGame(scenes::FIRST_SCENE, support::Seeded(7));
        headless = world.platform;
        engine = std::move(world.engine);
        for (auto& [key, value] : storedInts) engine->GetPrefs().SetInt(key, value);
        // The transport is moved into the engine and so serves one launch. A test that launches in
        // a loop makes a new one each time.
        if (transport) engine->SetTransport(std::move(transport));
        if (storedTop) {
            // The store is the engine's: written once the engine exists.
            KestrelGame::DataManager::SetBestLeader(*storedTop);
        }
    }

    // Launches and lets the mode panel open.
    void LaunchHome(Check check = Check::Available) {
        // The frames after Launch must cover the start-up scene's one frame as well as the panel's
        // opening. The pointers exec and ads are fetched only here, after the scene is known to be
        // right; a test that uses Launch alone has to ask for Instance() itself.
        Launch(check);
        Frames(OPENED);
        ASSERT_EQ(engine->ActiveScene(), "HomeScene");
        exec = KestrelGame::KestrelExecute::Instance();
        ads = KestrelGame::KestrelAdsManager::Instance();
    }

    // LaunchHome with a database whose requests never get an answer: the configuration
    // is still on its way when the panel has opened.
    void LaunchHomeWithNoAnswers() {
        // The address must be set before the launch, since the configuration is requested while
        // the program starts. The last value of the Answer, true, is what holds the request open,
        // so its status of 200 is never delivered. The final ASSERT makes sure that the wait is
        // real; without it a test of late data could pass with data that came early.
        KestrelGame::AppSettings::Current().databaseUrl = "http://127.0.0.1:9";
        transport = std::make_unique<engine::ScriptedTransport>([](const engine::HttpRequest&) {
            return engine::ScriptedTransport::Answer{200, {}, {}, true};
        });
        ASSERT_NO_FATAL_FAILURE(LaunchHome());
        ASSERT_FALSE(exec->ConfigurationDone());
    }

    // Null while another scene is active, for example once btnPlay has led to GameScene.
    nlohmann::json Home() { return engine->Dump()["home"]; }
    // Looks the panel up at every call, so the result does not go stale when the scene changes. It
    // is nullptr without a HomeManager or a panel; after LaunchHome the tests use it unchecked.
    PanelMode* Mode() {
        auto* home = engine->FindObjectOfType<HomeManager>();
        return home && home->panelMode ? home->panelMode.Get()->GetComponent<PanelMode>() : nullptr;
    }
    std::vector<std::string> TilePackages() {
        std::vector<std::string> out;
        // The tiles are copied into a named value first. A loop written directly over
        // Home()["tiles"] would run over a part of a temporary that is already destroyed.
        const nlohmann::json tiles = Home()["tiles"];
        for (auto& t : tiles) out.push_back(t["appPackage"].get<std::string>());
        return out;
    }
    // Gives nullptr when no btnMusic can be found, so a missing button fails the comparison with
    // the expected sprite instead of crashing.
    engine::SpritePtr MusicPicture() {
        engine::Button* b = engine->FindButton("btnMusic");
        return b ? b->GetObject()->FindChild("icon")->GetComponent<engine::Image>()->sprite : nullptr;
    }
    // The object's rectangle, on screen, is the whole canvas.
    static bool CoversTheScreen(const engine::Object* o) {
        // Maps the object's own corners, (0, 0) and its size, to the canvas and allows half a unit
        // of rounding at each edge. A shade that grew along with its card would fail: at scale 0.5
        // its corners lie far inside the canvas. Two opposite corners are enough for a rectangle
        // that is not turned. A missing or hidden object counts as not covering.
        if (!o || !o->ActiveInHierarchy()) return false;
        const engine::Affine m = o->LocalToWorld();
        const engine::Vec2 low = m.Apply({0, 0}), high = m.Apply(o->size);
        const engine::Vec2 canvas = support::CANVAS;
        return std::abs(low.x) < 0.5f && std::abs(low.y) < 0.5f && std::abs(high.x - canvas.x) < 0.5f &&
               std::abs(high.y - canvas.y) < 0.5f;
    }
    // The one-shot sounds since the last dump (Home() is a dump too).
    std::vector<std::string> Effects() { return engine->Dump()["effects"].get<std::vector<std::string>>(); }

    // One string fills the text fields and the icon's address, so a tile can be recognised by its
    // package alone.
    static KestrelGame::KestrelApp Game(const std::string& package) {
        return {package, package, "http://127.0.0.1:9/" + package + ".png", package};
    }

    // These three are inputs of Launch: set them before calling it, as later changes do not reach
    // the running engine. An empty list, a null transport and an empty optional leave what
    // StartGame set up as it is.
    std::vector<std::pair<std::string, int>> storedInts;
    std::unique_ptr<engine::HttpTransport> transport;
    std::optional<LeaderConfig> storedTop;
    support::LogCapture log;
};

TEST_F(HomeTest, TheStartUpSceneHandsOverToHomeAfterOneFrame) {
    Launch();
    Frames(1);
    EXPECT_EQ(engine->ActiveScene(), "HomeScene");
    // The panel opens from the home screen's first picture on.
    EXPECT_TRUE(Home()["mode"]);
    ASSERT_NE(Mode(), nullptr);
    // One frame into the opening the card must still be small. This shows that the animation
    // starts with the home screen's first frame and that the panel does not simply appear at full
    // size.
    EXPECT_LT(Mode()->modePanel->scale.x, 0.5f) << "the panel is still opening";
    Frames(OPENED);
    EXPECT_EQ(Mode()->modePanel->scale.x, 1.0f);
    EXPECT_TRUE(Home()["mode"]);
    EXPECT_EQ(engine->Dump()["music"], nlohmann::json::array({"background"}));
}

// One outcome of the analytics dependency check. When configured is false the settings must stay
// as a default-made AnalyticsSettings; error is the whole expected error log, not a part of it.
struct CheckCase {
    const char* what;
    Check check;
    bool configured;
    const char* error;  // nullptr: none
};

class HomeCheckTest : public HomeTest, public ::testing::WithParamInterface<CheckCase> {};

// The panel is checked before WaitForCheck, so the test fails if the home screen waits for
// analytics. The case Never proves the same more strongly, as its check has no result at all.
TEST_P(HomeCheckTest, HomeOpensWithoutWaitingForTheAnalyticsCheck) {
    const CheckCase& c = GetParam();
    LaunchHome(c.check);
    EXPECT_TRUE(Home()["mode"]) << c.what;
    analytics->WaitForCheck();
    // Exactly one check per launch: moving on from the start-up scene to the home screen must not
    // start a second one.
    EXPECT_EQ(analytics->ChecksStarted(), 1);
    const sdk::AnalyticsSettings s = analytics->Settings();
    if (c.configured) {
        EXPECT_EQ(s,
                  (sdk::AnalyticsSettings{true, "tallow_ios", std::chrono::seconds(10), std::chrono::seconds(1800)}));
        EXPECT_TRUE(Logged(log, "Enabling data collection."));
    } else {
        EXPECT_EQ(s, sdk::AnalyticsSettings{}) << c.what;
        EXPECT_FALSE(Logged(log, "Enabling data collection."));
    }
    // The list of errors is compared as a whole, so an additional error fails the test too. A
    // check that never completes must stay silent: no error is logged merely because the answer is
    // missing.
    const auto errors = log.Texts(engine::LogLevel::Error);
    if (c.error)
        EXPECT_EQ(errors, std::vector<std::string>{c.error});
    else
        EXPECT_TRUE(errors.empty()) << LogText(log);
}

INSTANTIATE_TEST_SUITE_P(Home, HomeCheckTest,
                         ::testing::Values(CheckCase{"available", Check::Available, true, nullptr},
                                           CheckCase{"fails", Check::Fail, false,
                                                     "Could not resolve all Firebase dependencies: UnavailableMissing"},
                                           CheckCase{"never completes", Check::Never, false, nullptr}),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names. The text in what has spaces, as in "never completes", so the
                             // name is made from the enum value.
                             return std::string(info.param.check == Check::Available ? "Available"
                                                : info.param.check == Check::Fail    ? "Fails"
                                                                                     : "Never");
                         });

TEST_F(HomeTest, ALateAnswerAfterTheStartUpSceneIsGoneStillConfiguresAnalytics) {
    // Never holds the check's answer back while the program moves on to the home screen.
    // CompleteHeld then delivers it when the start-up scene is gone, so handling the answer must
    // not depend on an object of that scene.
    LaunchHome(Check::Never);
    ASSERT_EQ(engine->ActiveScene(), "HomeScene");
    analytics->CompleteHeld(DependencyStatus::Available);
    analytics->WaitForCheck();
    EXPECT_EQ(analytics->Settings().userId, SplashManager::USER_ID);
    EXPECT_TRUE(Home()["mode"]);
}

TEST_F(HomeTest, MusicOffAtLaunchPlaysNothingAndShowsTheOffPicture) {
    // Launch writes this preference before the first frame, so the home screen finds music
    // switched off when it starts.
    storedInts = {{"music", 0}};
    LaunchHome();
    EXPECT_TRUE(engine->Dump()["music"].empty());
    EXPECT_EQ(MusicPicture(), engine::Resources::GetSprite("icon_music_off"));
}

TEST_F(HomeTest, TheMusicButtonTwiceRestartsTheBackgroundFromItsBeginning) {
    LaunchHome();
    EXPECT_EQ(MusicPicture(), engine::Resources::GetSprite("icon_music_on"));
    Seconds(2);
    // Searches SoundManager's list at each call, because switching music off and on may leave
    // another source in charge. It gives nullptr when no entry plays the background clip, which is
    // why the result is asserted before its time is read.
    auto background = [&]() -> engine::AudioSource* {
        for (auto& ref : KestrelGame::SoundManager::Instance()->MusicList())
            if (ref && ref->clip && ref->clip->name == "background") return ref.Get();
        return nullptr;
    };
    ASSERT_NE(background(), nullptr);
    // After two seconds the track stands past 1.5 s. Below, one frame after the second click, it
    // must be under 0.1 s; music that had only been paused would go on from the old place and fail
    // there.
    EXPECT_GT(background()->Time(), 1.5f);

    Click("btnMusic");
    Frames(1);
    EXPECT_TRUE(engine->Dump()["music"].empty());
    EXPECT_FALSE(KestrelGame::SoundManager::Instance()->IsMusicOn());
    EXPECT_EQ(MusicPicture(), engine::Resources::GetSprite("icon_music_off"));

    Click("btnMusic");
    Frames(1);
    EXPECT_TRUE(KestrelGame::SoundManager::Instance()->IsMusicOn());
    EXPECT_EQ(engine->Dump()["music"], nlohmann::json::array({"background"}));
    EXPECT_EQ(MusicPicture(), engine::Resources::GetSprite("icon_music_on"));
    ASSERT_NE(background(), nullptr);
    EXPECT_LT(background()->Time(), 0.1f);
}

TEST_F(HomeTest, LeavingAGameForHomeOpensTheModePanelAgain) {
    LaunchHome();
    Click("btnPlay");
    Frames(2);
    ASSERT_EQ(engine->ActiveScene(), "GameScene");
    // The home part of the dump is null in the game, so the later check of the panel can only be
    // met by a home screen that was opened again.
    EXPECT_TRUE(engine->Dump()["home"].is_null());
    Click("btnPause");
    // Gives the pause panel time to finish its animation before its home button is clicked. The
    // second wait covers the way back to the home scene.
    Seconds(0.4);
    Click("btnHome");
    Seconds(0.4);
    ASSERT_EQ(engine->ActiveScene(), "HomeScene");
    Frames(OPENED);
    EXPECT_TRUE(Home()["mode"]);
}

TEST_F(HomeTest, PlayStartsTheGameWithoutAClick) {
    LaunchHome();
    Effects();
    // Inside a frame, as a tap is: the scene changes at the end of it.
    nlohmann::json during;
    engine->QueueEvent([&] {
        Click("btnPlay");
        // Read inside the same event as the click. When the frame ends the scene has changed and
        // the home part of the dump is null, so the closed panel could no longer be seen.
        during = Home();
    });
    Frames(1);
    EXPECT_FALSE(during["mode"]) << "the panel closes at once";
    EXPECT_EQ(engine->ActiveScene(), "GameScene");
    const auto effects = Effects();
    EXPECT_EQ(std::count(effects.begin(), effects.end(), "click"), 0);
}

TEST_F(HomeTest, AGamesFirstPictureShowsItsBrickAndTheNextAndNoLevelBanner) {
    LaunchHome();
    engine->QueueEvent([&] { Click("btnPlay"); });
    // The frame of the tap builds the game screen; its picture is the first of the game.
    Frames(1);
    ASSERT_EQ(engine->ActiveScene(), "GameScene");
    const nlohmann::json game = engine->Dump();
    EXPECT_EQ(game["current"]["cells"].size(), 4u) << "the first brick is in the well";
    ASSERT_FALSE(game["next"].is_null());
    auto* gm = engine->FindObjectOfType<GameManager>();
    ASSERT_NE(gm, nullptr);
    // The number of visible cells is counted on the objects themselves: an empty reference is
    // skipped, and a part counts only if it and all its parents are active. A brick that exists
    // but sits in a hidden box would give 0, not 4.
    const Brick* next = gm->nextBrick.Get();
    ASSERT_NE(next, nullptr);
    int shown = 0;
    for (const auto& part : next->parts)
        if (const BrickPart* c = part.Get(); c && c->GetObject()->ActiveInHierarchy()) ++shown;
    EXPECT_EQ(shown, 4) << "the next box shows its brick";
    const auto* reward = engine->FindObjectOfType<ClearReward>();
    ASSERT_NE(reward, nullptr);
    EXPECT_FALSE(reward->banner->ActiveInHierarchy()) << "no level banner as a game starts";
}

TEST_F(HomeTest, HomeClosesThePanelAndThePlayButtonOpensItAgain) {
    LaunchHome();
    // Drops the sounds of the launch, so the next call returns only what the click on btnModeHome
    // played.
    Effects();
    Click("btnModeHome");
    EXPECT_EQ(Effects(), std::vector<std::string>{"click"});
    EXPECT_FALSE(Home()["mode"]);
    Click("btnShowMode");
    Frames(OPENED);
    EXPECT_TRUE(Home()["mode"]);
    EXPECT_EQ(engine->ActiveScene(), "HomeScene");
}

TEST_F(HomeTest, HighScoreGrowsTheLeaderboardOverThePanelFromWhereItIs) {
    LaunchHome();
    // The advertisement must be loaded and on screen before the board opens. Otherwise the later
    // check that it is hidden would pass without anything having hidden it.
    primary->LiveRect()->FinishLoading();
    Frames(1);
    ASSERT_TRUE(primary->LiveRect()->IsShownOnScreen());
    engine::Object* board = Mode()->leaderPanel.Get();
    ASSERT_NE(board, nullptr);
    engine::Object* card = board->FindChild("bg");
    ASSERT_NE(card, nullptr);
    // The closed board's card rests at a scale between 0 and 1, and the opening has to begin
    // there. After three frames the scale must be above this value but below 1; growth that began
    // again from 0 would still be smaller.
    const float start = card->scale.x;
    EXPECT_GT(start, 0.0f);
    EXPECT_LT(start, 1.0f);
    Click("btnModeHighScore");
    Frames(3);
    EXPECT_GT(card->scale.x, start) << "not reset to 0 first";
    EXPECT_LT(card->scale.x, 1.0f);
    EXPECT_TRUE(CoversTheScreen(board->FindChild("dim"))) << "the shade lies still while the card grows";
    EXPECT_FALSE(primary->LiveRect()->IsShownOnScreen()) << "advertising off under the board";
    Seconds(0.3);
    EXPECT_FLOAT_EQ(card->scale.x, 1.0f);
    EXPECT_TRUE(Home()["mode"]) << "the board lies over the panel";
    EXPECT_FALSE(engine->Dump()["leaderboard"].is_null());
    Click("btnCloseLeader");
    Frames(1);
    EXPECT_TRUE(engine->Dump()["leaderboard"].is_null());
    EXPECT_TRUE(Home()["mode"]);
}

TEST_F(HomeTest, TheModePanelsShadeCoversTheScreenFromTheFirstFrameAndFadesIn) {
    Launch();
    // The start-up scene, then the home screen's first frame with the panel opening.
    float last = 0.0f;
    engine::Object* dim = nullptr;
    // Runs at most four frames and stops at the first one in which the panel is active. The checks
    // below are thus made on the very first picture of the panel, not on some later one.
    for (int frame = 0; frame < 4 && !dim; ++frame) {
        Frames(1);
        if (auto* home = engine->FindObjectOfType<HomeManager>(); home && home->panelMode &&
                                                                   home->panelMode->ActiveInHierarchy())
            dim = home->panelMode->FindChild("dim");
    }
    ASSERT_NE(dim, nullptr) << "the panel opens by itself";
    engine::Object* card = Mode()->modePanel.Get();
    const engine::Image* shade = dim->GetComponent<engine::Image>();
    EXPECT_TRUE(CoversTheScreen(dim));
    EXPECT_GT(shade->color.a, 0.0f) << "shaded from the first frame";
    EXPECT_LT(card->scale.x, 0.5f) << "while the card has only begun to grow";
    // Follows the whole opening frame by frame. The shade must cover the canvas each time and its
    // alpha may never fall, with last carrying the value from frame to frame. The card may pass
    // its final size for a moment, as long as it stays under 1.2.
    for (int frame = 0; frame < OPENED; ++frame) {
        EXPECT_TRUE(CoversTheScreen(dim)) << "frame " << frame;
        EXPECT_GE(shade->color.a, last) << "frame " << frame;
        EXPECT_LT(card->scale.x, 1.2f) << "the card stays well inside the screen, frame " << frame;
        last = shade->color.a;
        Frames(1);
    }
    EXPECT_FLOAT_EQ(shade->color.a, 0.6f);
    EXPECT_EQ(card->scale, (engine::Vec2{1, 1}));
    // Every opening fades in again.
    Click("btnModeHome");
    Click("btnShowMode");
    Frames(1);
    // An alpha below the final 0.6 one frame after the second opening shows that the fade began
    // again, rather than the shade keeping its old value.
    EXPECT_LT(shade->color.a, 0.6f);
}

// Where the home screen's decoration stands: each drifting cell and the title.
std::vector<std::pair<engine::Vec2, float>> Decoration(const engine::Engine& e) {
    // Collects the pieces in the order of the engine's roots. The test below relies on that order:
    // it takes the last entry to be the title, which bobs but does not turn.
    std::vector<std::pair<engine::Vec2, float>> out;
    for (const auto& root : e.Roots())
        if (root->name == "floatingCell" || root->name == "title") out.push_back({root->position, root->rotation});
    return out;
}

TEST_F(HomeTest, TheDecorationStandsStillUnderAPanelsShadeAndMovesWithoutOne) {
    LaunchHome();
    const auto covered = Decoration(*engine);
    ASSERT_EQ(covered.size(), 8u) << "seven cells and the title";
    // Positions are compared exactly, not within a tolerance, because a held piece must not move
    // at all in these 45 frames.
    Frames(45);
    EXPECT_EQ(Decoration(*engine), covered) << "under the mode panel";

    Click("btnModeHome");
    Frames(2);
    const auto uncovered = Decoration(*engine);
    Frames(10);
    const auto later = Decoration(*engine);
    ASSERT_EQ(later.size(), uncovered.size());
    for (size_t i = 0; i < later.size(); ++i) {
        EXPECT_NE(later[i].first.y, uncovered[i].first.y) << "every piece bobs again, " << i;
        // Leaves out the last entry, the title, whose rotation is not expected to change. Of the
        // eight pieces the seven cells are checked for turning.
        if (i + 1 < later.size()) {
            EXPECT_NE(later[i].second, uncovered[i].second) << "every cell turns again, " << i;
        }
    }

    // The shop's shade holds it too, once faded in; closing the shop lets it go.
    Click("btnShop");
    // One frame after the click the places are noted, and two more frames bring the shop's shade
    // to its third. The shade must still be fading there and the pieces still moving.
    Frames(1);
    const auto fadingIn = Decoration(*engine);
    Frames(2);
    const Backdrop* shopShade = nullptr;
    // The list holds the shades of several panels. The one that is active and enabled now belongs
    // to the shop, since the mode panel was closed before.
    for (const auto& ref : engine->FindObjectOfType<StillUnderShade>()->shades)
        if (const Backdrop* shade = ref.Get(); shade && shade->IsActiveAndEnabled()) shopShade = shade;
    ASSERT_NE(shopShade, nullptr) << "the shop's shade is shown";
    ASSERT_TRUE(shopShade->Fading()) << "three frames into its fade";
    EXPECT_NE(Decoration(*engine), fadingIn) << "through a shade still fading in the pieces go on bobbing";
    // Brings the count to 30 frames since the click, by which time the fade has ended. From then
    // on 20 more frames must leave the decoration exactly where it is.
    Frames(27);
    const auto underShop = Decoration(*engine);
    Frames(20);
    EXPECT_EQ(Decoration(*engine), underShop);
    Click("btnCloseShop");
    Frames(30);
    EXPECT_NE(Decoration(*engine), underShop);
}

// A button on the home screen and the full address it must hand to the engine. The button's name
// also serves as the test's name, so it must contain only letters, digits and underscores.
struct LinkCase {
    const char* button;
    const char* address;
};

class HomeLinkTest : public HomeTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(HomeLinkTest, TheButtonClicksAndOpensItsStoreLink) {
    LaunchHome();
    // The mode panel is closed first, because these buttons belong to the home screen beneath it.
    // Effects() then drops the sound of that click, so exactly one "click" is left to expect.
    Click("btnModeHome");
    Effects();
    Click(GetParam().button);
    Frames(1);
    EXPECT_EQ(Effects(), std::vector<std::string>{"click"});
    EXPECT_EQ(engine->OpenedAddresses(), std::vector<std::string>{GetParam().address});
}

INSTANTIATE_TEST_SUITE_P(Home, HomeLinkTest,
                         ::testing::Values(LinkCase{"btnRate", "market://details?id=com.kestrel.ornamo"},
                                           LinkCase{"btnMore", "market://search?q=pub:Tollwick"}),
                         [](const auto& info) { return std::string(info.param.button); });

TEST_F(HomeTest, ExitQuitsAndTheClickWaitsForSoundOff) {
    storedInts = {{"sound", 0}};
    LaunchHome();
    Click("btnModeHome");
    Effects();
    Click("btnExit");
    // The request to quit is made during the click itself, without waiting for a frame or for a
    // sound to end.
    EXPECT_TRUE(engine->QuitRequested());
    Frames(1);
    EXPECT_TRUE(Effects().empty()) << "sound is off";
}

TEST_F(HomeTest, GiftHighScoreAndSocialClickAndOpenTheirScreens) {
    LaunchHome();
    Click("btnModeHome");
    Effects();
    Click("btnGift");
    Seconds(0.5);
    EXPECT_EQ(Effects().front(), "click");
    EXPECT_TRUE(engine->Dump()["shop"]);
    Click("btnCloseShop");
    Seconds(0.5);
    primary->LiveRect()->FinishLoading();
    for (const char* name : {"btnHighScore", "btnSocial"}) {
        // Puts the advertisement back on screen in each round. The first round's board hides it,
        // so without this line the second button would be tested with nothing to hide.
        ads->ShowBannerRect();
        Frames(1);
        ASSERT_TRUE(primary->LiveRect()->IsShownOnScreen());
        Effects();
        Click(name);
        Frames(1);
        EXPECT_FALSE(primary->LiveRect()->IsShownOnScreen()) << "no advertisement over the board";
        // Only the first sound is compared, so other sounds may follow the click without failing
        // the test.
        EXPECT_EQ(Effects().front(), "click") << name;
        EXPECT_FALSE(engine->Dump()["leaderboard"].is_null()) << name;
        Click("btnCloseLeader");
        Frames(1);
        EXPECT_TRUE(engine->Dump()["leaderboard"].is_null()) << name;
    }
    EXPECT_FALSE(Home()["mode"]);
}

TEST_F(HomeTest, EscapeClosesTheBoardThenThePanelAndNeverQuits) {
    LaunchHome();
    // Presses and releases the key in two separate frames, so each call counts as one new key
    // press. Without the release the second call would find the key still held.
    auto escape = [&] {
        engine->QueueEvent([&] { engine->GetInput().Press(engine::Key::Escape); });
        Frames(1);
        engine->QueueEvent([&] { engine->GetInput().Release(engine::Key::Escape); });
        Frames(1);
    };
    Click("btnModeHighScore");
    Seconds(0.3);
    ASSERT_FALSE(engine->Dump()["leaderboard"].is_null());
    escape();
    EXPECT_TRUE(engine->Dump()["leaderboard"].is_null());
    EXPECT_TRUE(Home()["mode"]) << "one thing at a time";
    escape();
    EXPECT_FALSE(Home()["mode"]);
    escape();
    EXPECT_FALSE(engine->QuitRequested());
    EXPECT_EQ(engine->ActiveScene(), "HomeScene");
    // Here the shop is opened first and the mode panel after it, by the button's name. Escape must
    // go by what lies on top, not by what opened last, so the panel stays open.
    Click("btnShop");
    Seconds(0.3);
    Click("btnShowMode");
    Frames(OPENED);
    escape();
    EXPECT_TRUE(Home()["mode"]) << "the shop is on top";
}

TEST_F(HomeTest, WithPromotionOffNeitherTheDataNorTheButtonsTouchTheTiles) {
    LaunchHome();
    // The list of games is filled on purpose. With an empty list the tiles could stay unchanged
    // for lack of games, and the test would not show that Display_Ads alone holds them back.
    exec->Display_Ads = 0;
    exec->listApp = {Game("com.kestrel.stack"), Game("com.kestrel.drift")};
    PanelMode* mode = Mode();
    ASSERT_EQ(mode->adsOther.size(), 3u);
    // A state of our own making, which nothing may change.
    mode->adsOther[1]->appCap = Game("com.kestrel.kept");
    mode->adsOther[1]->GetObject()->SetActive(true);
    const nlohmann::json before = Home()["tiles"];
    mode->LoadData();
    EXPECT_EQ(Home()["tiles"], before);
    Click("btnModeHome");
    EXPECT_EQ(Home()["tiles"], before);
    Click("btnShowMode");
    Frames(OPENED);
    EXPECT_EQ(Home()["tiles"], before);
    nlohmann::json afterPlay;
    // The tiles are read within the click's event, since they are gone from the dump once the game
    // scene has taken over.
    engine->QueueEvent([&] {
        Click("btnPlay");
        afterPlay = Home()["tiles"];
    });
    Frames(1);
    EXPECT_EQ(afterPlay, before);
}

TEST_F(HomeTest, ThreeTilesAndTwoGamesRepeatTheFirstGameAndReshuffleAtEveryOpening) {
    LaunchHome();
    exec->Display_Ads = 1;
    // The game's own id stands in the middle of the list and must be left out. Two games remain
    // for three tiles, so the third tile takes the first game again: 1, 2, 1.
    exec->listApp = {Game("com.kestrel.stack"), Game(KestrelGame::KestrelConfigs::APP_ID), Game("com.kestrel.drift")};
    std::vector<std::vector<std::string>> seen;
    // Two games have only two orders. With a fair shuffle eight openings would come out alike in 2
    // of 256 runs, but Launch starts the game with the fixed seed 7.
    for (int i = 0; i < 8; ++i) {
        Mode()->LoadData();
        const auto tiles = Home()["tiles"];
        for (auto& t : tiles) EXPECT_TRUE(t["shown"]);
        const auto p = TilePackages();
        ASSERT_EQ(p.size(), 3u);
        EXPECT_NE(p[0], p[1]);
        EXPECT_EQ(p[0], p[2]) << "games 1, 2, 1";
        for (auto& name : p) EXPECT_NE(name, KestrelGame::KestrelConfigs::APP_ID) << "never promotes itself";
        seen.push_back(p);
    }
    EXPECT_NE(std::count(seen.begin(), seen.end(), seen.front()), 8) << "the order changes between openings";
    Click("btnModeHome");
    const nlohmann::json closed = Home()["tiles"];
    ASSERT_EQ(closed.size(), 3u);
    for (auto& t : closed) EXPECT_FALSE(t["shown"]);
}

TEST_F(HomeTest, TilesFillWhenTheConfigurationComesAfterThePanelOpened) {
    // Every request hangs: the configuration is still on its way when the panel opens.
    ASSERT_NO_FATAL_FAILURE(LaunchHomeWithNoAnswers());
    const nlohmann::json waiting = Home()["tiles"];
    ASSERT_EQ(waiting.size(), 3u);
    for (auto& t : waiting) EXPECT_FALSE(t["shown"]);
    // Two loads are now waiting for the same configuration. When it comes they must still leave
    // one consistent row of three tiles.
    Mode()->LoadData();  // a second opening waits along with the first
    const nlohmann::json config = {{"Display_Ads", 1},
                                   {"MoreGame", nlohmann::json::array({support::PromotedGame("com.kestrel.stack"),
                                                                       support::PromotedGame("com.kestrel.drift")})}};
    // Hands the configuration over directly, as a read that succeeded, because the transport in
    // this test never answers. The two frames after it let the waiting loads go on and fill the
    // tiles.
    exec->ProcessData(1, config.dump());
    ASSERT_TRUE(exec->ConfigurationDone());
    Frames(2);
    const auto p = TilePackages();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_NE(p[0], "");
    EXPECT_EQ(p[0], p[2]);
    const nlohmann::json tiles = Home()["tiles"];
    for (auto& t : tiles) EXPECT_TRUE(t["shown"]);
}

// Where an object lies on the canvas: its lower-left and upper-right corners.
std::pair<engine::Vec2, engine::Vec2> Box(const engine::Object* o) {
    // The matrix includes the scale of every parent, so boxes can be compared only while the card
    // has the same scale. The test below takes both sets after the opening has ended.
    const engine::Affine m = o->LocalToWorld();
    return {m.Apply({0, 0}), m.Apply(o->size)};
}

TEST_F(HomeTest, ThePromotionRowKeepsItsPlaceWhileTheGamesAndTheirIconsArrive) {
    // Nothing ever answers: the configuration and then every icon stay on their way.
    ASSERT_NO_FATAL_FAILURE(LaunchHomeWithNoAnswers());
    PanelMode* mode = Mode();
    engine::Object* card = mode->modePanel.Get();
    engine::Object* slots = card->FindChild("tileSlots");
    ASSERT_NE(slots, nullptr);
    ASSERT_EQ(slots->Children().size(), 3u);
    // Notes where the three empty frames lie before any game is known. Tile i must later cover
    // frame i, so the row does not jump when the data arrives.
    std::vector<std::pair<engine::Vec2, engine::Vec2>> places;
    for (const auto& slot : slots->Children()) {
        EXPECT_TRUE(slot->ActiveInHierarchy()) << "a quiet frame where each tile comes";
        places.push_back(Box(slot.get()));
    }
    EXPECT_TRUE(card->FindChild("lblMore")->ActiveInHierarchy()) << "the row's heading stands from the start";
    EXPECT_FALSE(card->FindChild("tilesOffline")->ActiveInHierarchy());

    const nlohmann::json config = {
        {"Display_Ads", 1},
        {"MoreGame", nlohmann::json::array({support::PromotedGame("com.kestrel.stack", "http://127.0.0.1:9/s.png"),
                                            support::PromotedGame("com.kestrel.drift", "http://127.0.0.1:9/d.png")})}};
    exec->ProcessData(1, config.dump());
    Frames(2);
    ASSERT_EQ(mode->adsOther.size(), 3u);
    // Tiles and frames are matched by index. Both opposite corners are compared, so a tile of
    // another size fails as well as one that has moved, and the frame under a shown tile must be
    // hidden.
    for (size_t i = 0; i < 3; ++i) {
        const engine::Object* tile = mode->adsOther[i]->GetObject();
        ASSERT_TRUE(tile->ActiveInHierarchy());
        const auto [low, high] = Box(tile);
        EXPECT_NEAR(low.x, places[i].first.x, 0.01f) << "tile " << i << " takes its frame's place";
        EXPECT_NEAR(low.y, places[i].first.y, 0.01f) << "tile " << i;
        EXPECT_NEAR(high.x, places[i].second.x, 0.01f) << "tile " << i;
        EXPECT_NEAR(high.y, places[i].second.y, 0.01f) << "tile " << i;
        EXPECT_FALSE(slots->Children()[i]->ActiveInHierarchy()) << "its frame gives way, " << i;
        EXPECT_TRUE(tile->FindChild("waiting")->ActiveInHierarchy()) << "its icon's place waits, " << i;
    }
    // An icon arrives, as a load puts it in: only its own waiting frame goes.
    engine::Image* icon = mode->adsOther[1]->image.Get();
    // The icon requests never get an answer here, so a sprite is put in by hand and the image
    // switched on. The frame after it lets the tile see the change and hide its waiting mark; tile
    // 0, still without an icon, must keep its own.
    icon->sprite = engine::Resources::GetSprite("icon_play");
    icon->SetEnabled(true);
    Frames(1);
    EXPECT_FALSE(mode->adsOther[1]->GetObject()->FindChild("waiting")->ActiveInHierarchy());
    EXPECT_TRUE(mode->adsOther[0]->GetObject()->FindChild("waiting")->ActiveInHierarchy());
    EXPECT_TRUE(card->FindChild("lblMore")->ActiveInHierarchy());
}

// The body returned for Config.json and what the row must then show: its heading and the note that
// the tiles are not available. Only a configuration that could not be reached expects both; a body
// that was received, even an unusable one, expects neither.
struct RowCase {
    const char* what;
    const char* answer;  // nullptr: no answer comes (offline)
    bool heading, offlineNote;
};

class PromotionRowTest : public HomeTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(PromotionRowTest, WithNoTilesTheRowSaysWhyOrStaysEmpty) {
    const RowCase& c = GetParam();
    KestrelGame::AppSettings::Current().databaseUrl = "http://127.0.0.1:9";
    // A missing answer becomes an empty string, which the transport below turns into a refused
    // request. The string is captured by copy, because the engine keeps the transport after this
    // function has returned.
    const std::string answer = c.answer ? c.answer : "";
    transport = std::make_unique<engine::ScriptedTransport>([answer](const engine::HttpRequest& r) {
        if (answer.empty() || r.url.find("/Config.json") == std::string::npos)
            return engine::ScriptedTransport::Answer{0, {}, "refused"};
        return engine::ScriptedTransport::Answer{200, answer};
    });
    LaunchHome();
    // Done means that the attempt has ended, not that it succeeded: it is true for the refused
    // request too. Without this check the row might be read while it is still waiting.
    ASSERT_TRUE(exec->ConfigurationDone());
    engine::Object* card = Mode()->modePanel.Get();
    for (const auto& tile : Mode()->adsOther) EXPECT_FALSE(tile->GetObject()->ActiveInHierarchy());
    for (const auto& slot : card->FindChild("tileSlots")->Children()) EXPECT_FALSE(slot->ActiveInHierarchy());
    EXPECT_EQ(card->FindChild("lblMore")->ActiveInHierarchy(), c.heading);
    EXPECT_EQ(card->FindChild("tilesOffline")->ActiveInHierarchy(), c.offlineNote);
}

// The note says what is so: no database here, or one that does not answer (never "online").
TEST_F(HomeTest, TheNoteOfAnEmptyRowSaysWhyItIsEmpty) {
    for (const char* url : {"", "http://127.0.0.1:9"}) {
        SCOPED_TRACE(url);
        KestrelGame::AppSettings::Current().databaseUrl = url;
        transport = std::make_unique<engine::ScriptedTransport>(
            [](const engine::HttpRequest&) { return engine::ScriptedTransport::Answer{0, {}, "refused"}; });
        LaunchHome();
        ASSERT_TRUE(exec->ConfigurationDone());
        engine::Object* note = Mode()->modePanel.Get()->FindChild("tilesOffline");
        ASSERT_TRUE(note->ActiveInHierarchy());
        // The expected text is chosen by the address's first character. It is zero for the empty
        // address, which selects the text for a copy without a database.
        EXPECT_EQ(note->FindChild("text")->GetComponent<engine::Text>()->text,
                  *url ? "Not available right now" : "Not available in this copy of the game");
    }
}

INSTANTIATE_TEST_SUITE_P(Home, PromotionRowTest,
                         ::testing::Values(RowCase{"offline", nullptr, true, true},
                                           RowCase{"promotion_off", R"({"Display_Ads": 0})", false, false},
                                           RowCase{"no_other_games", R"({"Display_Ads": 1, "MoreGame": []})", false,
                                                   false},
                                           // Reached, but nothing to read: not a matter of being online.
                                           RowCase{"no_configuration_kept", "null", false, false},
                                           RowCase{"unreadable_configuration", R"({"Display_Ads": "yes"})", false,
                                                   false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(HomeTest, TheTopPlayersCardSaysItIsLoadingUntilTheFirstAnswer) {
    Launch();
    // One frame for the start-up scene and two in which the panel is opening. The card is already
    // visible then, but the answer has not yet been shown on it.
    Frames(3);
    PanelMode* mode = Mode();
    ASSERT_NE(mode, nullptr);
    engine::Object* card = mode->playerTop.Get();
    EXPECT_TRUE(mode->topLoading->ActiveInHierarchy()) << "asked, not yet answered";
    // ActiveSelf reads the label's own switch. ActiveInHierarchy would also be false if only a
    // parent were hidden, and would then say nothing about the label.
    EXPECT_FALSE(card->FindChild("textName")->ActiveSelf()) << "no 'nobody' before the answer";
    Frames(OPENED);
    EXPECT_FALSE(mode->topLoading->ActiveInHierarchy());
    EXPECT_TRUE(card->FindChild("textName")->ActiveInHierarchy());
    // Answered once: later openings show what the card holds at once.
    Click("btnModeHome");
    Click("btnShowMode");
    Frames(1);
    EXPECT_FALSE(mode->topLoading->ActiveInHierarchy());
}

TEST_F(HomeTest, AFailedTopPlayerReadWithNoStoredCopyKeepsTheCard) {
    LaunchHome();
    EXPECT_TRUE(Home()["top"].is_null()) << "offline, nothing stored";
    auto* mode = Mode();
    auto* name = mode->playerTop.Get()->FindChild("textName")->GetComponent<engine::Text>();
    EXPECT_EQ(name->text, PanelMode::OFFLINE_TOP.line) << "offline is not an empty board";

    // From here the results of a read are handed in directly. The first is a success that fills
    // the card; the failure after it, with no player, must leave that card alone, and so must a
    // new offline load.
    LeaderConfig top;
    top.CountryCode = "JP";
    top.FbId = "8";
    top.Score = 1234567;
    top.UserName = "Hiro";
    mode->ProcessPlayerTop(1, top);
    const nlohmann::json shown = {
        {"name", "Hiro"}, {"score", "Score: 1,234,567"}, {"country", "JP"}, {"countryName", "Japan"}, {"flag", true},
        {"flagLook", "flag"}};
    EXPECT_EQ(Home()["top"], shown);
    mode->ProcessPlayerTop(0, std::nullopt);
    EXPECT_EQ(Home()["top"], shown);
    mode->LoadData();  // offline again
    EXPECT_EQ(Home()["top"], shown);
}

// With nobody to show, the card says whether the board is empty or could not be read.
TEST_F(HomeTest, TheTopCardTellsAnEmptyBoardFromOneNotRead) {
    // Each case pairs a database setting and an answer with the state and the two texts expected
    // on the card. The offline case has the same "null" body as the empty board; it must still say
    // offline, because no database is set to be asked.
    struct Case {
        const char* name;
        const char* database;  // the setting; empty: offline
        int status;            // of the top player's answer; 0: no answer at all
        const char* body;
        const char* state;
        PanelMode::CardNote note;
    } const cases[] = {
        {"offline", "", 200, "null", "offline", PanelMode::OFFLINE_TOP},
        {"the database down", "http://127.0.0.1:9", 0, "", "failed", PanelMode::FAILED_TOP},
        {"a server error", "http://127.0.0.1:9", 500, "oops", "failed", PanelMode::FAILED_TOP},
        {"an answer that is no board", "http://127.0.0.1:9", 200, "[1]", "failed", PanelMode::FAILED_TOP},
        {"an empty board", "http://127.0.0.1:9", 200, "null", "empty", PanelMode::EMPTY_TOP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KestrelGame::AppSettings::Current().databaseUrl = c.database;
        transport = std::make_unique<engine::ScriptedTransport>([&c](const engine::HttpRequest& request) {
            // Only requests for the leaderboard get the case's answer. The others, such as the one
            // for the configuration, receive a plain "null", so a difference between cases comes
            // from the board alone.
            if (request.url.find("Leaderboard") == std::string::npos) return engine::ScriptedTransport::Answer{200, "null"};
            if (c.status == 0) return engine::ScriptedTransport::Answer{0, {}, "connection refused"};
            return engine::ScriptedTransport::Answer{c.status, c.body};
        });
        ASSERT_NO_FATAL_FAILURE(LaunchHome());
        EXPECT_EQ(Home()["topState"], c.state);
        EXPECT_TRUE(Home()["top"].is_null());
        const engine::Object* card = Mode()->playerTop.Get();
        EXPECT_EQ(card->FindChild("textName")->GetComponent<engine::Text>()->text, c.note.line);
        EXPECT_EQ(card->FindChild("textRank")->GetComponent<engine::Text>()->text, c.note.detail);
    }
}

TEST_F(HomeTest, TheTopCardTellsWhetherItShowsAFlag) {
    LaunchHome();
    auto* mode = Mode();
    LeaderConfig top("9", "Tomas", "TP");  // a code without a picture
    top.Score = 10;
    mode->ProcessPlayerTop(1, top);
    // The country code is kept in the dump even when there is no picture for it; the separate flag
    // value tells whether one is shown.
    EXPECT_EQ(Home()["top"]["country"], "TP");
    EXPECT_EQ(Home()["top"]["flag"], false);
    top.CountryCode = "JP";
    mode->ProcessPlayerTop(1, top);
    EXPECT_EQ(Home()["top"]["flag"], true);
}

// A champion with a flag and then one without: the card shows the mark of no flag, never the
// flag of the champion before.
TEST_F(HomeTest, TheCardNeverKeepsTheFlagOfTheChampionBefore) {
    LaunchHome();
    auto* mode = Mode();
    LeaderConfig top("9", "Hiro", "JP");
    top.Score = 10;
    mode->ProcessPlayerTop(1, top);
    ASSERT_EQ(Home()["top"]["flagLook"], "flag");
    const engine::Image* flag = mode->countryTop->GetComponent<CountryItem>()->imageCountry.Get();
    for (const char* code : {"TP", "QQ"}) {
        SCOPED_TRACE(code);
        // Each round first shows the champion from JP again, so a flag is really there to be left
        // behind. Without this the second round would start from the mark set by the first and
        // could not fail.
        top.CountryCode = "JP";
        mode->ProcessPlayerTop(1, top);
        top.CountryCode = code;
        top.UserName = "Next";
        mode->ProcessPlayerTop(1, top);
        EXPECT_EQ(Home()["top"]["flag"], false);
        EXPECT_EQ(Home()["top"]["flagLook"], "mark");
        // The mark is a sprite of its own. An empty image would not do, and neither would the old
        // flag's sprite.
        ASSERT_TRUE(flag->sprite);
        EXPECT_NE(flag->sprite->name, "Flags/JP");
    }
}

// Every kind of code through the top player's card and a leaderboard row: the name the card
// shows and the look of the flag on both, as the dump tells them.
TEST_F(HomeTest, EveryCodeShowsItsOwnNameAndFlagOrTheMark) {
    LaunchHome();
    auto* mode = Mode();
    // The row is built under a bare object, without a leaderboard around it, so it can be given
    // any player directly.
    engine::Object* rowParent = engine->CreateObject("rows");
    LeaderItem* row = scenes::MakeLeaderRow(rowParent)->GetComponent<LeaderItem>();
    const std::string unknown = CountryItem::UNKNOWN_COUNTRY;
    // Name and flag are independent of each other: TP has a name but no picture, while RS has a
    // picture but no name. Codes are matched by case, so "de" finds neither.
    struct Case {
        const char* code;
        std::string name;
        const char* look;
    } const cases[] = {
        {"SE", "Sweden", "flag"},      {"TP", "East Timor", "mark"}, {"QQ", unknown, "mark"},
        {"de", unknown, "mark"},       {"", unknown, "mark"},        {"RS", unknown, "flag"},
        {"ZZ", unknown, "mark"},       {"JP", "Japan", "flag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.code + "'");
        LeaderConfig top("9", "Vesna", "SE");
        top.CountryCode = c.code;  // as read from the database, an absent code empty
        top.Score = 10;
        mode->ProcessPlayerTop(1, top);
        const nlohmann::json card = Home()["top"];
        EXPECT_EQ(card["countryName"], c.name);
        EXPECT_EQ(card["flagLook"], c.look);
        EXPECT_EQ(card["flag"], std::string(c.look) == "flag");
        row->SetLeader(3, top);
        const nlohmann::json shown = row->Shown();
        EXPECT_EQ(shown["flagLook"], c.look);
        // The row reports a country only when its flag is shown and null otherwise. The card
        // differs in this: for TP it still gives the code.
        EXPECT_EQ(shown["country"], std::string(c.look) == "flag" ? nlohmann::json(c.code) : nlohmann::json(nullptr));
    }
}

TEST_F(HomeTest, OfflineTheCardShowsTheStoredTopPlayer) {
    LeaderConfig top;
    top.CountryCode = "SE";
    top.FbId = "7";
    top.Score = 4200;
    top.UserName = "Sven";
    // Must be set before LaunchHome, which passes it to the store through Launch. The card then
    // shows it although no database can be asked, with 4200 written as "4,200".
    storedTop = top;
    LaunchHome();
    EXPECT_EQ(
        Home()["top"],
        (nlohmann::json{{"name", "Sven"}, {"score", "Score: 4,200"}, {"country", "SE"}, {"countryName", "Sweden"}, {"flag", true},
                        {"flagLook", "flag"}}));
}

// The mode panel fills (top player, tiles) only once it has finished opening, and only
// when it is still open then; a panel closed and opened again grows anew from nothing.
class ModePanelOpening : public HomeTest {
protected:
    void SetUp() override {
        // Uses Launch, not LaunchHome, so that a test begins while the panel is still opening. The
        // loop stops at the first frame of the home screen, which makes the times in the tests
        // count from the start of the opening; its limit of ten frames keeps a launch that gets
        // stuck from running on.
        HomeTest::SetUp();
        LeaderConfig top("7", "Sven", "SE");
        top.Score = 4200;
        storedTop = top;
        Launch();
        for (int i = 0; i < 10 && engine->ActiveScene() != "HomeScene"; ++i) Frames(1);
        ASSERT_EQ(engine->ActiveScene(), "HomeScene");
    }
    engine::Object* Card() { return Mode()->modePanel.Get(); }
};

TEST_F(ModePanelOpening, APanelClosedWhileItOpenedIsNeverFilled) {
    Seconds(0.2);
    ASSERT_TRUE(Home()["top"].is_null()) << "still opening";
    Click("btnModeHome");
    // Waits well past the moment when the first opening would have ended. A fill that was still
    // pending from it would have reached the closed panel by then.
    Seconds(HomeManager::PANEL_OPEN_TIME + 0.3);
    EXPECT_FALSE(Home()["mode"]);
    EXPECT_TRUE(Home()["top"].is_null()) << "the closed panel was not filled";
    Click("btnShowMode");
    // Brackets the moment of filling: at 0.46 s the half second is not over and the card is empty,
    // and at 0.56 s it must be filled. A fill left over from the first opening would come too
    // early and fail the first check.
    Seconds(0.46);
    EXPECT_TRUE(Home()["top"].is_null()) << "half a second of opening first";
    Seconds(0.1);
    EXPECT_EQ(Home()["top"]["name"], "Sven");
}

TEST_F(ModePanelOpening, APanelOpenedAgainGrowsAnewAndFillsWhenThatEnds) {
    // The first opening would end at 0.5 s. The panel is closed at 0.3 s and opened again at 0.4
    // s, so at about 0.6 s the old end has passed while the new opening still runs until about 0.9
    // s. The card must be empty at 0.6 s and filled after a further PANEL_OPEN_TIME.
    Seconds(0.3);
    Click("btnModeHome");
    Seconds(0.1);
    Click("btnShowMode");
    Frames(1);
    EXPECT_LT(Card()->scale.x, 0.3f) << "from nothing again";
    Seconds(0.2);  // the first opening would have ended by now
    EXPECT_TRUE(Home()["top"].is_null());
    Seconds(HomeManager::PANEL_OPEN_TIME);
    EXPECT_FLOAT_EQ(Card()->scale.x, 1.0f);
    EXPECT_EQ(Home()["top"]["name"], "Sven");
}

// However the first opening was left (the board open over it, the tiles and the banner put
// away, another top player shown), an opening after it sets again all that the first one set.
TEST_F(ModePanelOpening, ASecondOpeningSetsAgainAllThatTheFirstSet) {
    auto* exec = KestrelGame::KestrelExecute::Instance();
    // The games are put in place while the panel is still opening, since it fills its tiles when
    // the opening ends.
    exec->Display_Ads = 1;
    exec->listApp = {Game("com.kestrel.stack"), Game("com.kestrel.drift")};
    primary->LiveRect()->FinishLoading();
    Seconds(HomeManager::PANEL_OPEN_TIME + 0.1);
    PanelMode* mode = Mode();
    engine::Object* board = mode->leaderPanel.Get();
    ASSERT_NE(board, nullptr);
    // Holds all that an opening must establish and is called after both, so the two are judged
    // alike. An ASSERT in it leaves only the lambda; the test itself goes on.
    auto opened = [&](const char* which) {
        SCOPED_TRACE(which);
        EXPECT_FLOAT_EQ(Card()->scale.x, 1.0f);
        EXPECT_TRUE(Card()->ActiveInHierarchy());
        EXPECT_FALSE(board->ActiveSelf()) << "the board is hidden";
        EXPECT_EQ(Home()["top"]["name"], "Sven");
        const nlohmann::json tiles = Home()["tiles"];
        ASSERT_EQ(tiles.size(), 3u);
        for (const auto& t : tiles) EXPECT_TRUE(t["shown"]) << tiles.dump();
        EXPECT_TRUE(primary->LiveRect()->IsShownOnScreen()) << "the banner beside the panel";
    };
    opened("the first opening");

    // Changes the card to another player, so that finding Sven after the second opening proves a
    // new load from the store.
    mode->ProcessPlayerTop(1, LeaderConfig("8", "Hiro", "JP"));
    Click("btnModeHighScore");
    Seconds(PanelMode::LEADER_OPEN_TIME + 0.1);
    ASSERT_TRUE(board->ActiveInHierarchy());
    ASSERT_FALSE(primary->LiveRect()->IsShownOnScreen());
    Click("btnModeHome");  // by its name: closed with the board still over it
    ASSERT_FALSE(Home()["mode"]);
    // The board is out of sight because its parent is closed, but its own switch is still on.
    // Opening the panel would bring it back unless the opening hides it, which opened() checks
    // with ActiveSelf.
    ASSERT_TRUE(board->ActiveSelf());

    Click("btnShowMode");
    Frames(1);
    EXPECT_LT(Card()->scale.x, 0.3f) << "from nothing again";
    Seconds(HomeManager::PANEL_OPEN_TIME + 0.1);
    opened("the second opening");
}

TEST_F(ModePanelOpening, ALeaderboardClosedWhileItGrewIsNeverStarted) {
    Seconds(HomeManager::PANEL_OPEN_TIME + 0.1);
    // A stored list gives the board something to load. Without it the rows would be empty in any
    // case, and the check for a closed board would prove nothing.
    LeaderConfig stored("5", "Kept", "DE");
    stored.Score = 10;
    KestrelGame::DataManager::SetHighUser(JsonHelper::ToJson(std::vector<LeaderConfig>{stored}));
    // Opened and closed without a frame between them, so the growth has no time to finish. The
    // wait that follows runs past the moment when it would have ended and loaded the list.
    Click("btnModeHighScore");
    Click("btnCloseLeader");
    Seconds(PanelMode::LEADER_OPEN_TIME + 0.2);
    auto* board = Mode()->leaderPanel.Get()->GetComponent<LeaderManager>();
    ASSERT_NE(board, nullptr);
    EXPECT_TRUE(board->Shown()["rows"].empty()) << "no list was loaded for a closed board";
    // The counter-check: left open to the end of its growth, the same board loads the one stored
    // row.
    Click("btnModeHighScore");
    Seconds(PanelMode::LEADER_OPEN_TIME + 0.2);
    EXPECT_EQ(board->Shown()["rows"].size(), 1u);
}

}  // namespace
