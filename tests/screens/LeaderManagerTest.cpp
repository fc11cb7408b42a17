#include <gtest/gtest.h>

#include "sdk/TextSafety.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Button.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Resources.h"
#include "engine/Text.h"
#include "framework/PlatformDialog.h"
#include "leaderboard/data/CountryItem.h"
#include "leaderboard/data/FirebaseManager.h"
#include "leaderboard/data/GameFirebaseConfig.h"
#include "leaderboard/ui/LeaderItem.h"
#include "leaderboard/ui/LeaderManager.h"
#include "leaderboard/ui/PlayerItem.h"
#include "leaderboard/ui/LeaderboardScreen.h"
#include "player/DataManager.h"
#include "kit/ScrollList.h"
#include "sdk/NativeDialog.h"
#include "sdk/Social.h"
#include "services/data/KestrelExecute.h"
#include "tests/support/AnswerGate.h"
#include "tests/support/DbServer.h"
#include "tests/support/FakeHttp.h"
#include "platform/net/CurlTransport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/World.h"

namespace {

using KestrelGame::DataManager;

// The country comes first here but last in the LeaderConfig constructor, and all three are
// strings, so a swapped argument would still compile. The score is not a constructor argument and
// is set afterwards.
LeaderConfig Make(const std::string& country, const std::string& id, int score, const std::string& name) {
    LeaderConfig r(id, name, country);
    r.Score = score;
    return r;
}

// The default country DE differs from US, which a record made by the game gets when no country was
// looked up, so the tests can tell a stored record from a newly made one.
std::string Record(const std::string& id, int score, const std::string& name, const std::string& country = "DE") {
    return Make(country, id, score, name).ToJson();
}

// GraphResult holds an optional error, the JSON fields and an optional picture, in that order. An
// empty first member marks success; the failing answers in these tests put a string there.
sdk::GraphResult Name(const std::string& name) { return {std::nullopt, {{"name", name}}, std::nullopt}; }

// Members are destroyed in reverse order, so the world goes before the server its requests are
// sent to. `social` and `dialog` do not own their objects: the global setters do, and the pointers
// serve only until the destructor clears those globals.
struct LeaderFixture : ::testing::Test {
    support::DbServer server;
    support::World world;
    sdk::FakeSocial* social = nullptr;
    sdk::ScriptedDialog* dialog = nullptr;
    scenes::LeaderScreen screen{};

    LeaderFixture() {
        auto s = std::make_unique<sdk::FakeSocial>();
        // Taken before the move below, which leaves `s` null.
        social = s.get();
        // Only the profile name gets a good answer. Other paths, the row pictures among them,
        // fail, so rows keep the template picture unless a test replaces this function.
        social->answer = [](const std::string& path) {
            return path == "/me?fields=name" ? Name("Ada") : sdk::GraphResult{std::string("no picture"), {}, {}};
        };
        sdk::SetSocial(std::move(s));
        auto d = std::make_unique<sdk::ScriptedDialog>();
        dialog = d.get();
        sdk::SetNativeDialog(std::move(d));
        // The time limit of the game: a slow answer on a loaded machine is still an answer.
        world->SetTransport(platform::MakeCurlTransport());
        // The managers are singletons that outlive a test, so each fixture points them at its own
        // server again.
        FirebaseManager::Instance()->FirebaseUrl = server.Url();
        GameFirebaseConfig::Instance()->Table = "Leaderboard";
        screen = scenes::BuildLeaderboard(*world);
    }
    // The fakes are released while the world and the screen still exist, because a destructor's
    // body runs before its members are destroyed.
    ~LeaderFixture() override {
        sdk::SetSocial(nullptr);
        sdk::SetNativeDialog(nullptr);
    }

    // Writes straight to the server, past the game's own upload code. A failed ASSERT in here
    // returns from this helper only; the calling test is marked as failed but runs on.
    void Put(const std::string& id, int score, const std::string& name, const std::string& country = "DE") {
        ASSERT_EQ(support::Wire("PUT", server.Url() + "/Leaderboard/" + id + ".json", Record(id, score, name, country))
                      .status,
                  200);
    }
    // Reads the record from the server itself, so a test sees what was really written and not the
    // copy the game keeps. An empty result means the answer held no usable record.
    std::optional<LeaderConfig> Online(const std::string& id) {
        return LeaderConfig::FromJson(support::Wire("GET", server.Url() + "/Leaderboard/" + id + ".json").body);
    }
    LeaderManager& Manager() { return *screen.manager; }
    // Tests call this again on a screen that is already active, to stand for the next opening:
    // StartLeader then runs once more with whatever state is stored by that time.
    void Open() {
        screen.root->SetActive(true);
        Manager().StartLeader();
    }
    // A player never logged in on this device, `best` the local best, opens the board;
    // a login will come back as `id`.
    void OpenLoggedOut(const std::string& id, int best) {
        // The loops call this once per case, so the id and the own record left by the login of the
        // round before have to be cleared, or the player would count as already logged in.
        engine::ActivePrefs().SetInt("bestscore", best);
        engine::ActivePrefs().SetString("FbId", "");
        engine::ActivePrefs().SetString("leader_me", "");
        social->loggedIn = false;
        social->loginUserId = id;
        Open();
        Settle();
    }
    // Network answers come a frame after their request; a few frames settle a whole exchange.
    void Settle(int frames = 12) { world.Frames(frames); }
    nlohmann::json Shown() { return Manager().Shown(); }
    // Names come in row order, so comparing the whole vector checks the sorting as well as the
    // content.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        // The JSON is kept in a variable because looping directly over Shown()["rows"] would leave
        // a reference into a temporary that is already destroyed.
        const nlohmann::json shown = Shown();
        for (const auto& row : shown["rows"]) names.push_back(row["name"]);
        return names;
    }
};

// Joins the heading and its detail line, so that one comparison covers both texts of the note.
std::string NoteOf(const LeaderManager& m) {
    const engine::Object* note = m.emptyNote.Get();
    return note->GetComponent<engine::Text>()->text + " / " +
           note->FindChild("detail")->GetComponent<engine::Text>()->text;
}

TEST_F(LeaderFixture, WithoutASocialIdTheListAndTheLoginButtonShow) {
    Put("a1", 300, "Bo");
    Put("a2", 900, "Cy", "FR");
    Open();
    EXPECT_TRUE(Shown()["loading"]);
    Settle();
    const auto shown = Shown();
    EXPECT_FALSE(shown["loading"]);
    EXPECT_TRUE(shown["login"]);
    EXPECT_TRUE(shown["own"].is_null());
    ASSERT_EQ(shown["rows"].size(), 2u);
    // The row is compared as a whole object, so an additional key, such as the "watch" key of
    // boards that offer watching, would fail here too. Cy was stored second but leads with 900
    // against 300.
    EXPECT_EQ(shown["rows"][0],
              (nlohmann::json{{"pos", 1}, {"name", "Cy"}, {"score", "900"}, {"country", "FR"},
                              {"flagLook", "flag"}, {"picture", false}}));
    EXPECT_EQ(shown["rows"][1]["pos"], 2);
    EXPECT_EQ(shown["rows"][1]["name"], "Bo");
    EXPECT_TRUE(social->requests.size() == 2u) << "only the two pictures";
}

TEST_F(LeaderFixture, AReachableBoardWithoutRecordsSaysItIsEmpty) {
    // The database answers a board nobody has written to with JSON null.
    ASSERT_EQ(support::Wire("GET", server.Url() + "/Leaderboard.json").body, "null");
    Open();
    Settle();
    EXPECT_FALSE(Shown()["loading"]);
    EXPECT_TRUE(Shown()["rows"].empty());
    EXPECT_EQ(NoteOf(Manager()), "No scores yet / Be the first on the board!");
}

// The own row and the list take their scores from different places. The own row shows the local
// best, 250, at position 1, while the list shows the record online, where Me has 100 and stands
// second behind Top with 5000.
TEST_F(LeaderFixture, AStoredOwnRecordShowsTheLocalBestAtPositionOne) {
    Put("me1", 100, "Me");
    Put("b", 5000, "Top");
    DataManager::SetFbId("me1");
    DataManager::SetMeLeader(Make("DE", "me1", 100, "Me"));
    DataManager::SetBest(250);
    Open();
    Settle();
    const auto shown = Shown();
    EXPECT_FALSE(shown["login"]);
    ASSERT_FALSE(shown["own"].is_null());
    EXPECT_EQ(shown["own"]["pos"], 1);
    EXPECT_EQ(shown["own"]["score"], "250");
    EXPECT_EQ(DataManager::GetMeLeader()->Score, 100) << "the stored copy is not rewritten";
    EXPECT_EQ(Names(), (std::vector<std::string>{"Top", "Me"}));
}

// On a board that offers watching, a row shows its watch button when its player has a game
// under Replays, the player's own rows when the player's data keeps the best game; a press
// tells whose game, and whether it is the player's own.
TEST_F(LeaderFixture, RowsWithAGameToWatchShowTheButtonAndSayWhoseGame) {
    Put("me1", 100, "Me");
    Put("b", 5000, "Top");
    Put("c", 3000, "Mid");
    // Only b gets an entry under Replays, and c stays without one. For me1 nothing is stored
    // online: the button on the player's rows depends on the best_replay preference set below.
    ASSERT_EQ(support::Wire("PUT", server.Url() + "/Replays/b.json", R"({"Replay":"T1JOUg==","Score":5000})").status, 200);
    DataManager::SetFbId("me1");
    DataManager::SetMeLeader(Make("DE", "me1", 100, "Me"));
    DataManager::SetBest(250);
    engine::ActivePrefs().SetString("best_replay", "T1JOUg==");
    // Not offered: no row shows a button, and the rows read as ever.
    Open();
    Settle();
    const nlohmann::json before = Shown();
    // The key is absent, not false, when the board does not offer watching. The later checks read
    // it with a default of false, which covers both forms.
    for (const auto& row : before["rows"]) EXPECT_FALSE(row.contains("watch")) << row;
    EXPECT_FALSE(before["own"].contains("watch"));

    // Set before the second Open, since the rows of the first load were built without the buttons.
    Manager().watchable = true;
    std::vector<std::pair<std::string, bool>> asked;
    Manager().watchAsked.Connect(
        [&](const LeaderConfig& record, bool own, float) { asked.emplace_back(record.FbId, own); });
    Open();
    Settle();
    const auto shown = Shown();
    ASSERT_EQ(Names(), (std::vector<std::string>{"Top", "Mid", "Me"}));
    EXPECT_EQ(shown["rows"][0].value("watch", false), true);
    EXPECT_EQ(shown["rows"][1].value("watch", false), false);
    EXPECT_EQ(shown["rows"][2].value("watch", false), true);
    EXPECT_EQ(shown["own"].value("watch", false), true);
    // The buttons are named after the row's position, so Top is row 1, Mid is row 2 and has none,
    // and Me is row 3.
    EXPECT_NE(world->FindButton("btnWatchRow1"), nullptr);
    EXPECT_EQ(world->FindButton("btnWatchRow2"), nullptr);
    for (const char* name : {"btnWatchRow1", "btnWatchRow3", "btnWatchOwn"}) {
        engine::Button* b = world->FindButton(name);
        ASSERT_NE(b, nullptr) << name;
        world->PressButton(*b);
        world->ReleaseButton(*b, true);
    }
    // The button in the player's list row and the one in the own row both report me1 as the
    // player's own game, hence the entry that appears twice.
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, bool>>{{"b", false}, {"me1", true}, {"me1", true}}));
}

TEST_F(LeaderFixture, AnIdWithoutARecordCompletesTheProfileBeforeAnyList) {
    Put("b", 5000, "Top");
    DataManager::SetFbId("me2");
    DataManager::SetBest(640);
    // Held answers stop the exchange after its first request, which makes the order visible: only
    // the profile has been asked for, with no list and no pictures yet.
    social->holdAnswers = true;
    Open();
    Settle();
    EXPECT_TRUE(Shown()["loading"]);
    EXPECT_EQ(social->requests, (std::vector<std::string>{"/me?fields=name"}));
    EXPECT_TRUE(Shown()["rows"].empty()) << "no list before the record is written";

    // Cleared before Release, so that the requests which follow the profile answer are not held in
    // their turn.
    social->holdAnswers = false;
    social->Release();
    // More frames than usual, because several exchanges follow one another: the profile, the
    // writing of the record, the list and then the pictures.
    Settle(20);
    const auto shown = Shown();
    EXPECT_FALSE(shown["loading"]);
    EXPECT_EQ(shown["own"]["pos"], 1);
    EXPECT_EQ(shown["own"]["name"], "Ada");
    EXPECT_EQ(shown["own"]["score"], "640");
    auto online = Online("me2");
    ASSERT_TRUE(online);
    // The country is US because this world has no KestrelExecute object to supply one.
    EXPECT_EQ(*online, Make("US", "me2", 640, "Ada")) << "a first record carries the local best";
    EXPECT_EQ(Names(), (std::vector<std::string>{"Top", "Ada"}));
}

TEST_F(LeaderFixture, AFirstRecordTakesTheCountryTheServiceLookedUp) {
    // The service is found through the world, so adding the component is enough; nothing is handed
    // to the screen.
    auto* service = world->CreateObject("KestrelExecute")->AddComponent<KestrelGame::KestrelExecute>();
    Settle(2);
    const struct {
        std::optional<std::string> looked;
        const char* stored;
    } cases[] = {{"NO", "NO"}, {std::nullopt, "US"}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        // A new id for each round, so that the record made in the first round is not found online
        // in the second and the game has to make one again.
        const std::string id = "c" + std::to_string(++n);
        service->CountyCode = c.looked;
        DataManager::SetFbId(id);
        // Without this the own record stored in the first round would still be there and the
        // profile step that picks the country would not be needed.
        engine::ActivePrefs().SetString("leader_me", "");
        Open();
        Settle(20);
        const auto online = Online(id);
        ASSERT_TRUE(online);
        EXPECT_EQ(online->CountryCode, c.stored);
    }
}

// The login's three ways with a record online, and the first login.
TEST_F(LeaderFixture, LoginKeepsTheOnlineScoreAndTheLocalBestInStep) {
    // An empty `online` means that no record exists before the login. `bestAfter` and
    // `onlineAfter` are equal in each case: whichever score was higher ends up on both sides, and
    // `writes` tells which side had to move.
    struct Case {
        std::optional<int> online;
        int localBest;
        int bestAfter;
        std::optional<int> onlineAfter;
        const char* ownScore;
        int writes;
    };
    const Case cases[] = {
        {500, 200, 500, 500, "500", 0},  // the local best rises; nothing is written
        {200, 500, 500, 500, "500", 1},  // the record is written with the local best
        {std::nullopt, 300, 300, 300, "300", 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string id = "u" + std::to_string(++n);
        if (c.online) Put(id, *c.online, "Old");
        OpenLoggedOut(id, c.localBest);
        ASSERT_TRUE(Shown()["login"]);
        // The capture starts after the screen was opened and settled, so the count covers the
        // login alone.
        support::LogCapture log;
        Manager().LoginFacebookClick();
        Settle(30);
        int writes = 0;
        // Uploads are counted by the line logged when one completes. This catches a needless write
        // of an unchanged score, which the record online could not reveal.
        for (const std::string& line : log.Texts(engine::LogLevel::Info)) writes += line == "Upload complete!" ? 1 : 0;
        EXPECT_EQ(writes, c.writes);
        EXPECT_EQ(DataManager::GetFbId(), id);
        EXPECT_EQ(DataManager::GetBest(), c.bestAfter);
        const auto online = Online(id);
        ASSERT_TRUE(online);
        EXPECT_EQ(online->Score, *c.onlineAfter);
        // An existing record keeps its name even when its score is rewritten; the profile name
        // goes only into a first record.
        EXPECT_EQ(online->UserName, c.online ? "Old" : "Ada");
        const auto shown = Shown();
        EXPECT_FALSE(shown["login"]);
        EXPECT_EQ(shown["own"]["pos"], 1);
        EXPECT_EQ(shown["own"]["score"], c.ownScore);
        ASSERT_TRUE(DataManager::GetMeLeader());
        EXPECT_EQ(DataManager::GetMeLeader()->FbId, id);
        EXPECT_FALSE(shown["loading"]);
    }
    EXPECT_EQ(social->loginPermissions.back(), (std::vector<std::string>{"public_profile"}));
}

TEST_F(LeaderFixture, ALoginFailureSaysWhy) {
    // The failure text drops the first 50 characters of the error and shows the rest. 50 dots plus
    // a sentence give the sentence, while errors that do not reach past character 50 fall back to
    // LOGIN_FAILED. The byte FF is not valid UTF-8 and becomes the replacement character, EF BF
    // BD.
    const std::string lead(50, '.');
    struct Case {
        std::string error;
        std::string message;
    };
    const Case cases[] = {
        {lead + "The player declined.", "The player declined."},
        {lead, LeaderManager::LOGIN_FAILED},
        {"short", LeaderManager::LOGIN_FAILED},
        {"", LeaderManager::LOGIN_FAILED},
        {lead + "bad \xFF byte", "bad \xEF\xBF\xBD byte"},
    };
    for (const Case& c : cases) {
        social->loginError = c.error;
        Open();
        Settle();
        Manager().LoginFacebookClick();
        Settle();
        ASSERT_TRUE(dialog->Waiting()) << c.error;
        EXPECT_EQ(dialog->Waiting()->title, "Message");
        EXPECT_EQ(dialog->Waiting()->message, c.message);
        EXPECT_EQ(dialog->Waiting()->layout, 0);
        EXPECT_TRUE(Shown()["login"]);
        EXPECT_FALSE(Shown()["loading"]);
        // The dialog has to be answered, or the next round would find this one still waiting and
        // not its own.
        EXPECT_TRUE(dialog->Answer(true));
        Settle(2);
    }
    EXPECT_EQ(DataManager::GetFbId(), "");
    // A cancelled login is checked on the function directly: the flag in the first member selects
    // the text.
    EXPECT_EQ(LeaderManager::LoginFailureText({true, ""}), LeaderManager::LOGIN_CANCELLED);
}

TEST_F(LeaderFixture, AFailedProfileRequestOffersTheLoginAgain) {
    // The optional error is set, and that alone marks the request as failed. The login itself
    // succeeds, so the failure falls between storing the id and making the record.
    social->answer = [](const std::string&) { return sdk::GraphResult{std::string(), {}, {}}; };
    Open();
    Settle();
    Manager().LoginFacebookClick();
    Settle();
    ASSERT_TRUE(dialog->Waiting());
    EXPECT_EQ(dialog->Waiting()->message, "User cancelled login!");
    EXPECT_TRUE(Shown()["login"]);
    // This test sets no loginUserId, so the id is the one the fake answers with by default.
    EXPECT_EQ(DataManager::GetFbId(), "1001") << "the stored social id remains";
}

TEST_F(LeaderFixture, EveryLoadRebuildsTheRowsWithoutLeftovers) {
    // Scores rise with the index, so the list shows the records in the reverse of the order they
    // were stored in.
    for (int i = 0; i < 5; ++i) Put("p" + std::to_string(i), 100 * (i + 1), "P" + std::to_string(i));
    Open();
    Settle();
    ASSERT_EQ(Shown()["rows"].size(), 5u);
    // Loads a second time through the list request alone, and below a third time through a full
    // opening, since both ways have to clear the old rows.
    Manager().SendGetList();
    Settle();
    Open();
    Settle();
    const auto rows = Shown()["rows"];
    ASSERT_EQ(rows.size(), 5u);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i]["pos"], static_cast<int>(i + 1));
    // Counts the row objects themselves, so an old row that stayed in the scene without being
    // reported by Shown() would be noticed.
    EXPECT_EQ(screen.root->FindChild("bg")->FindChild("list")->FindChild("parentLeader")->Children().size(), 5u);
    // A failed load empties the list.
    Manager().ProcessData(0, std::nullopt);
    world.Frames(1);
    EXPECT_TRUE(Shown()["rows"].empty());
    EXPECT_FALSE(Shown()["loading"]);
    EXPECT_TRUE(Manager().emptyNote->ActiveSelf()) << "an empty list says so";
    // No frame runs between this call and the check, so the note has to go when the load starts
    // and not when its answer arrives.
    Manager().SendGetList();
    EXPECT_FALSE(Manager().emptyNote->ActiveSelf());
}

// Results are handed to ProcessData directly, so no request is involved. Its first argument is 1
// for a board that was read and 0 for a load that failed; the note depends on this and, for a
// failure, on whether a database address is set.
TEST_F(LeaderFixture, AnEmptyListSaysWhyAndTheRingNeverDrawsOverRows) {
    screen.root->SetActive(true);
    Manager().ProcessData(1, std::vector<LeaderConfig>{});
    EXPECT_EQ(NoteOf(Manager()), "No scores yet / Be the first on the board!") << "a board read, and empty";
    Manager().ProcessData(0, std::nullopt);
    EXPECT_EQ(NoteOf(Manager()), "Scores could not be loaded / Please try again later");
    // A blank address means there is no database to ask, so the same failed result now reads as
    // being offline.
    FirebaseManager::Instance()->FirebaseUrl = " ";
    Manager().ProcessData(0, std::nullopt);
    EXPECT_EQ(NoteOf(Manager()), "You are offline / Scores show here when you are online");
    // The reloads below need a real address again.
    FirebaseManager::Instance()->FirebaseUrl = server.Url();

    // With rows shown, a reload turns a small ring beside the heading, clear of the list.
    Manager().ProcessData(1, std::vector<LeaderConfig>{Make("DE", "a1", 300, "Bo")});
    world.Frames(1);
    Manager().SendGetList();
    const engine::Object* ring = Manager().panelLoading.Get();
    ASSERT_TRUE(ring->ActiveInHierarchy());
    const engine::Object* list = screen.root->FindChild("bg")->FindChild("list");
    // Layout y grows upwards and positions are centres. The ring's lower edge, its centre minus
    // half its scaled height, has to lie above the list's upper edge, its centre plus half its
    // height.
    EXPECT_GT(ring->position.y - ring->size.y * ring->scale.y * 0.5f, list->position.y + list->size.y * 0.5f);
    // On an empty list it turns in the list's middle again, at full size.
    Manager().ProcessData(0, std::nullopt);
    world.Frames(1);
    Manager().SendGetList();
    EXPECT_EQ(ring->scale, (engine::Vec2{1, 1}));
    EXPECT_NEAR(ring->position.y, list->position.y, 1.0f);
}

// The checks follow the activation directly, with no frame and no StartLeader between them, so the
// choice between button and own row has to be made on activation. That is why the screen is
// switched off and on again once the id has changed.
TEST_F(LeaderFixture, TheFirstFrameShowsTheLoginOrTheOwnRowNeverBoth) {
    // Never logged in: the login button from the first frame, no own row under it.
    screen.root->SetActive(true);
    EXPECT_TRUE(Shown()["login"]);
    EXPECT_TRUE(Shown()["own"].is_null());
    screen.root->SetActive(false);
    // Logged in: no login button, even before the screen is filled.
    DataManager::SetFbId("a1");
    screen.root->SetActive(true);
    EXPECT_FALSE(Shown()["login"]);
}

// A copy of the game that cannot log in never offers LOG IN: its place says why, in every way
// the screen comes to show it (opened, first frame, a profile step that failed).
TEST_F(LeaderFixture, LoginIsOfferedOnlyWhereTheCopyCanLogIn) {
    Put("a1", 300, "Bo");
    // Asks for the whole hierarchy, so a note that is switched on under a hidden parent does not
    // count as shown.
    auto noteShown = [&] { return Manager().loginNote.Get()->ActiveInHierarchy(); };
    for (const bool available : {false, true}) {
        SCOPED_TRACE(available ? "login configured" : "no login configured");
        social->loginAvailable = available;
        screen.root->SetActive(false);
        // Removes the id a9 that the round before has stored.
        DataManager::SetFbId("");
        screen.root->SetActive(true);
        EXPECT_EQ(Shown()["login"], available) << "first frame";
        EXPECT_EQ(noteShown(), !available);
        Manager().StartLeader();
        Settle();
        const nlohmann::json shown = Shown();
        EXPECT_EQ(shown["login"], available);
        EXPECT_TRUE(shown["own"].is_null());
        EXPECT_EQ(shown["rows"].size(), 1u) << "the list shows either way";
        EXPECT_EQ(noteShown(), !available);
        EXPECT_EQ(Manager().loginNote->GetComponent<engine::Text>()->text, LeaderManager::NO_LOGIN);
        // A stored id whose profile step fails offers the login again only where there is one.
        DataManager::SetFbId("a9");
        // Replaces the good answer with a failure for the profile step. The dialog this raises is
        // answered further down, and the usual answers are put back for the next round.
        social->answer = [](const std::string&) { return sdk::GraphResult{std::string("down"), {}, {}}; };
        Manager().StartLeader();
        Settle();
        EXPECT_EQ(Shown()["login"], available);
        EXPECT_EQ(noteShown(), !available);
        dialog->Answer(true);
        Settle(2);
        social->answer = [](const std::string& path) {
            return path == "/me?fields=name" ? Name("Ada") : sdk::GraphResult{std::string("no picture"), {}, {}};
        };
    }
    // Logged in, neither the button nor the note.
    DataManager::SetFbId("a1");
    // With both an id and a stored record the player counts as logged in, so neither the button
    // nor the note has a place, even though this copy cannot log in.
    DataManager::SetMeLeader(Make("DE", "a1", 300, "Bo"));
    social->loginAvailable = false;
    Manager().StartLeader();
    Settle();
    EXPECT_FALSE(Shown()["login"]);
    EXPECT_FALSE(noteShown());
    EXPECT_FALSE(Shown()["own"].is_null());
}

// The own row is filled again and again: a record without a flag never shows the flag of the
// record before.
TEST_F(LeaderFixture, TheOwnRowNeverKeepsAFlagOfTheRecordBefore) {
    LeaderItem& me = *Manager().leaderMe.Get();
    me.SetLeader(1, Make("JP", "a1", 5, "Bo"));
    ASSERT_EQ(me.Shown()["flagLook"], "flag");
    ASSERT_EQ(me.Shown()["country"], "JP");
    // Three codes without a flag and one in lower case, which is treated as unknown too because
    // codes are compared as written.
    for (const char* code : {"TP", "QQ", "", "de"}) {
        SCOPED_TRACE(code);
        // Puts a real flag back at the start of each round; otherwise the mark from the round
        // before would hide a flag that was not cleared.
        me.SetLeader(1, Make("JP", "a1", 5, "Bo"));
        LeaderConfig next = Make("SE", "a1", 5, "Bo");
        // Assigned to the field directly, so the row gets exactly this code whatever the
        // constructor would make of it.
        next.CountryCode = code;
        me.SetLeader(1, next);
        EXPECT_EQ(me.Shown()["flagLook"], "mark");
        EXPECT_TRUE(me.Shown()["country"].is_null());
        EXPECT_EQ(me.imageCountry->sprite, CountryItem::UnknownFlag());
    }
}

TEST_F(LeaderFixture, TheLoginButtonSaysThatALoginRunsUntilItEnds) {
    Open();
    Settle();
    engine::Object* login = Manager().buttonLogin.Get();
    auto caption = [&] { return login->FindChild("caption")->GetComponent<engine::Text>()->text; };
    ASSERT_EQ(caption(), "LOG IN");
    social->loginError = "refused";
    Manager().LoginFacebookClick();
    // Checked before a frame runs: the caption and the lock have to change within the click
    // itself, or a second press could start another login.
    EXPECT_EQ(caption(), LeaderManager::LOGGING_IN);
    EXPECT_FALSE(login->GetComponent<engine::Button>()->Interactable()) << "one login at a time";
    Settle();
    // Refused: the button is back as it was.
    EXPECT_EQ(caption(), "LOG IN");
    EXPECT_TRUE(login->GetComponent<engine::Button>()->Interactable());
}

TEST_F(LeaderFixture, PicturesReplaceTheTemplateOnlyWhenTheyCame) {
    Put("p1", 900, "Pic");
    Put("p2", 800, "NoPic");
    social->answer = [](const std::string& path) {
        // rfind with position 0 tests for a prefix, so only the pictures of p1 succeed and p2 gets
        // an error.
        if (path.rfind("/p1/", 0) != 0) return sdk::GraphResult{std::string("gone"), {}, {}};
        engine::PixelData px{2, 2, std::vector<uint32_t>(4, 0xff0000ffu)};
        return sdk::GraphResult{std::nullopt, {}, px};
    };
    Open();
    Settle();
    engine::Object* parent = screen.root->FindChild("bg")->FindChild("list")->FindChild("parentLeader");
    ASSERT_EQ(parent->Children().size(), 2u);
    // Children stand in score order, so the first row is p1 with 900 and the second is p2 with
    // 800.
    const auto* first = parent->Children()[0]->GetComponent<LeaderItem>();
    const auto* second = parent->Children()[1]->GetComponent<LeaderItem>();
    // A sprite made from a downloaded picture carries this name, while a row whose request failed
    // still has the template's icon.
    EXPECT_EQ(first->profile_pic->sprite->name, "profile_pic");
    EXPECT_EQ(second->profile_pic->sprite, engine::Resources::GetSprite("icon_user"));
}

TEST_F(LeaderFixture, TheListScrollsByWheelAndDragWithinItsEnds) {
    // Enough rows to be taller than the list, since a list that fits has no offset to scroll; the
    // check on MaxOffset below makes sure of it.
    for (int i = 0; i < 30; ++i) Put("s" + std::to_string(i), 10 * (i + 1), "S" + std::to_string(i));
    Open();
    Settle();
    ASSERT_EQ(Shown()["rows"].size(), 30u);
    engine::Object* list = screen.root->FindChild("bg")->FindChild("list");
    auto* scroll = list->GetComponent<ScrollList>();
    ASSERT_GT(scroll->MaxOffset(), 0.0f);
    const engine::Affine toScreen = world->CanvasToScreen();
    // Local coordinates start at an object's corner, so half the size is its middle. The point
    // goes from the list to the canvas and from there to screen pixels, which is what the pointer
    // uses.
    const engine::Vec2 middle = toScreen.Apply(list->LocalToWorld().Apply(list->size * 0.5f));
    engine::Input& input = world->GetInput();

    input.MovePointer(middle);
    input.Scroll(-2.0f);  // towards the player: later rows
    world.Frames(1);
    EXPECT_FLOAT_EQ(scroll->Offset(), 2 * ScrollList::WHEEL_STEP);
    // Far more than the two steps scrolled before, so the offset has to stop at 0.
    input.Scroll(100.0f);
    world.Frames(1);
    EXPECT_FLOAT_EQ(scroll->Offset(), 0.0f) << "never above the first row";

    // Dragging up by 300 layout units shows later rows; a drag that begins elsewhere does nothing.
    const float pixelsPerUnit = toScreen.Apply({0, 0}).y - toScreen.Apply({0, 1}).y;
    // The frame after the press lets the list take this point as the start of the drag before the
    // pointer moves.
    input.HoldPointer(true, middle);
    world.Frames(1);
    // Screen y grows downwards, so moving up subtracts. 300 layout units are converted to pixels,
    // which keeps the expected offset at 300 whatever the window's scale is.
    input.MovePointer({middle.x, middle.y - 300 * pixelsPerUnit});
    world.Frames(1);
    EXPECT_NEAR(scroll->Offset(), 300.0f, 0.5f);
    input.MovePointer({middle.x, middle.y - 100000 * pixelsPerUnit});
    world.Frames(1);
    EXPECT_FLOAT_EQ(scroll->Offset(), scroll->MaxOffset());
    {
        // At the end the last row stands clear of the list's lower edge.
        const engine::Object* last = list->FindChild("parentLeader")->Children().back().get();
        // The lower corner of the last row, carried into the list's own coordinates, has as its y
        // the distance from the list's lower edge.
        const float lastBottom = list->LocalToWorld().Inverse().Apply(last->LocalToWorld().Apply({0, 0})).y;
        EXPECT_NEAR(lastBottom, scroll->endGap, 0.5f);
        EXPECT_GT(scroll->endGap, 0.0f);
    }
    input.HoldPointer(false, middle);
    world.Frames(1);
    // Presses outside the list and then moves into it. The offset has to stay at its maximum, as a
    // drag belongs to the place where it began.
    input.HoldPointer(true, toScreen.Apply({5, 5}));
    world.Frames(1);
    input.MovePointer(middle);
    world.Frames(1);
    EXPECT_FLOAT_EQ(scroll->Offset(), scroll->MaxOffset());
    input.HoldPointer(false, middle);
    // A new load starts at the top again.
    Manager().SendGetList();
    Settle();
    EXPECT_FLOAT_EQ(scroll->Offset(), 0.0f);
}

TEST_F(LeaderFixture, TheCloseButtonHidesTheScreen) {
    Open();
    Settle();
    engine::Button* close = world->FindButton("btnCloseLeader");
    ASSERT_NE(close, nullptr);
    world->PressButton(*close);
    world->ReleaseButton(*close, true);
    // Closing only switches the root off; the screen's objects stay and can be opened again.
    EXPECT_FALSE(screen.root->ActiveSelf());
}

// Runs without the fixture, so it installs its own social network and has to remove it at the end.
// The card's texts are also attached by hand, as no screen builder does it here.
TEST(PlayerItemTest, TheCardShowsNameScoreAndAsksForThePicture) {
    support::World world;
    auto s = std::make_unique<sdk::FakeSocial>();
    sdk::FakeSocial* social = s.get();
    sdk::SetSocial(std::move(s));
    engine::Object* o = world->CreateObject("card");
    auto* card = o->AddComponent<PlayerItem>();
    card->textName = o->AddComponent<engine::Text>();
    engine::Object* rank = world->CreateObject("rank", o);
    card->textRank = rank->AddComponent<engine::Text>();
    card->UpdatePlayer(Make("DE", "42", 12345, "Grete"));
    EXPECT_EQ(card->textName->text, "Grete");
    EXPECT_TRUE(card->textName->fit) << "the name is cut to the card's width as drawn";
    EXPECT_EQ(card->textRank->text, "Score: 12,345");
    EXPECT_EQ(social->requests, (std::vector<std::string>{"/42/picture?type=square&height=128&width=128"}));
    // The slash would change the path of the picture request. The count stays at 1, the request of
    // the first card, and the card itself is still updated.
    card->UpdatePlayer(Make("DE", "4/2", 1, "x"));
    EXPECT_EQ(social->requests.size(), 1u) << "no request for an id that is not plain";
    sdk::SetSocial(nullptr);
}

TEST_F(LeaderFixture, HostileIdsNeverReachAnAddressAndNamesStayText) {
    // Longer than a record's name may be. The cut name keeps one unit less than
    // MAX_RECORD_NAME_UNITS and ends in an ellipsis, which fills the last unit.
    const std::string longName(80, 'W');
    Put("plain1", 900, "Plain");
    // C3 announces a second byte, but 28 is a plain opening bracket. Only the C3 is replaced, so
    // the bracket survives in the expected name.
    Put("k2", 800, "bad\xC3\x28name");
    ASSERT_EQ(support::Wire("PUT", server.Url() + "/Leaderboard/k3.json",
                            R"({"CountryCode":"../../x","FbId":"../../me","Score":700,"UserName":"a\nb"})")
                  .status,
              200);
    ASSERT_EQ(support::Wire("PUT", server.Url() + "/Leaderboard/k4.json",
                            R"({"CountryCode":"DE","FbId":"1 2?x=%2F","Score":600,"UserName":")" + longName + R"("})")
                  .status,
              200);
    Open();
    Settle();
    // The address is built from the FbId inside the record, not from the key it is stored under.
    // The ids of k3 and k4 contain dots, slashes, spaces or other signs, so no request is made for
    // them, although both still get a row.
    EXPECT_EQ(social->requests, (std::vector<std::string>{"/plain1/picture?type=square&height=128&width=128",
                                                          "/k2/picture?type=square&height=128&width=128"}));
    const auto names = Names();
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[1], "bad\xEF\xBF\xBD(name");
    // A line break inside a name becomes a space, so a row stays on one line.
    EXPECT_EQ(names[2], "a b");
    // Held to what a record holds; the row cuts it further to its width as drawn.
    EXPECT_EQ(names[3], std::string(LeaderManager::MAX_RECORD_NAME_UNITS - 1, 'W') + "\xE2\x80\xA6");
    EXPECT_TRUE(Shown()["rows"][2]["country"].is_null());
}
// Names from the board and from the profile lose the controls that hide or turn text, on the
// rows and in the record written; the profile name is fitted to what the rules take.
TEST_F(LeaderFixture, NamesAreShownAndWrittenWithoutControlsAndFittedToTheRules) {
    // E2 80 AE is a control that reverses the text after it and is dropped; C2 85 is a line
    // control and becomes a space. The literal is split because the "e" of "evil" would otherwise
    // be read as another hex digit.
    Put("r1", 900, "\xE2\x80\xAE" "evil\xC2\x85x");
    // Hebrew letters have to come through unchanged: only the controls that turn text are removed,
    // not text that runs right to left by itself.
    Put("r2", 800, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D");
    Open();
    Settle();
    EXPECT_EQ(Names(), (std::vector<std::string>{"evil x", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"}));

    std::string emoji;
    // Each emoji takes 4 bytes in UTF-8 and 2 units in UTF-16, so 40 make 80 units. Cut to 31 they
    // take 62, and the ellipsis makes 63; a 32nd would bring it to 65. The cut never falls inside
    // a pair.
    for (int i = 0; i < 40; ++i) emoji += "\xF0\x9F\x98\x80";
    // In the first case the two isolating controls around the name vanish and C2 9B becomes a
    // space, which gives "Ada 31m".
    struct Case {
        std::string profile;
        std::string written;
    } const cases[] = {
        {"\xE2\x81\xA6" "Ada\xC2\x9B" "31m\xE2\x81\xA9", "Ada 31m"},
        {emoji, emoji.substr(0, 31 * 4) + "\xE2\x80\xA6"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string id = "n" + std::to_string(++n);
        OpenLoggedOut(id, 100);
        social->answer = [&c](const std::string& path) {
            return path == "/me?fields=name" ? Name(c.profile) : sdk::GraphResult{std::string("no picture"), {}, {}};
        };
        Manager().LoginFacebookClick();
        Settle(30);
        const auto online = Online(id);
        ASSERT_TRUE(online);
        EXPECT_EQ(online->UserName, c.written);
        // The limit counts UTF-16 units, not bytes or characters, so the emoji name would look far
        // too long if measured by its size.
        EXPECT_LE(sdk::CountUtf16(online->UserName), LeaderConfig::MAX_NAME_UNITS);
        EXPECT_EQ(Shown()["own"]["name"], c.written) << "the row cuts it to its width as drawn";
    }
}

// The login's lookup of the own record, answered every way a database can: only a
// record or the empty answer lead to a write; after a failure nothing is written and the
// next opening asks again.
TEST_F(LeaderFixture, ALookupThatFailedNeverReplacesTheRecordOnline) {
    struct Case {
        const char* name;
        std::function<void(httplib::Response&)> lookup;  // empty: the port is closed
        int bestAfter;
        std::optional<int> written;  // the score written, if any
        const char* ownScore;
        const char* ownName;
        long timeLimit = 30;  // of the game's requests, in seconds
    };
    // The answer of the case that gets none in time, held until that case has settled.
    support::AnswerGate held;
    // Builds a lookup answer from a status and a text. Both are captured by value because the
    // returned function is called long after this one has ended.
    auto body = [](int status, std::string text) {
        return [status, text](httplib::Response& r) {
            r.status = status;
            r.set_content(text, "application/json");
        };
    };
    const int best = 300;
    // The key and id "ID" are replaced by the round's id when the answer is sent. Against a best
    // of 300, a record of 500 raises the best, 200 is overwritten with 300, and 300 needs nothing.
    // Null and {} prove that there is no record, so one is made. The others prove nothing, so
    // nothing is written and the row shows the local best under the profile name.
    const Case cases[] = {
        {"record above the best", body(200, R"({"ID":)" + Record("ID", 500, "Old") + "}"), 500, std::nullopt, "500",
         "Old"},
        {"record below the best", body(200, R"({"ID":)" + Record("ID", 200, "Old") + "}"), 300, 300, "300", "Old"},
        {"record equal to the best", body(200, R"({"ID":)" + Record("ID", 300, "Old") + "}"), 300, std::nullopt, "300",
         "Old"},
        {"no record: null", body(200, "null"), 300, 300, "300", "Ada"},
        {"no record: {}", body(200, "{}"), 300, 300, "300", "Ada"},
        {"status 500", body(500, "Internal error"), 300, std::nullopt, "300", "Ada"},
        {"status 401", body(401, R"({"error":"Permission denied"})"), 300, std::nullopt, "300", "Ada"},
        {"garbage", body(200, "<html>oops</html>"), 300, std::nullopt, "300", "Ada"},
        {"only a bad record", body(200, R"({"ID":{"Score":"5000"}})"), 300, std::nullopt, "300", "Ada"},
        {"time-out",
         [&held](httplib::Response& r) {
             // Keeps the server's thread waiting. With a time limit of one second the game gives
             // up first, and the empty answer set afterwards, which would mean "no record", comes
             // too late to count.
             held.Hold();
             r.set_content("{}", "application/json");
         },
         300, std::nullopt, "300", "Ada", 1},
        {"closed port", nullptr, 300, std::nullopt, "300", "Ada"},
    };
    // One server for every case (its connections outlive a case).
    std::mutex mutex;
    // These three are used by the test and by the server's threads, so they are touched only under
    // the mutex.
    std::vector<std::string> puts;
    const Case* current = nullptr;
    std::string id;
    // Tells three kinds of request apart: a PUT is noted and echoed, a query with equalTo is the
    // lookup under test, and anything else, such as the list, gets an empty board.
    support::FakeHttp fake([&](const httplib::Request& req, httplib::Response& res) {
        std::unique_lock<std::mutex> lock(mutex);
        if (req.method == "PUT") {
            puts.push_back(req.body);
            res.set_content(req.body, "application/json");
        } else if (req.has_param("equalTo")) {
            // Copied under the lock, which is then released, because the lookup of the time-out
            // case waits at the gate and would keep other requests and the test itself out of the
            // mutex.
            const Case* c = current;
            const std::string round = id;
            lock.unlock();
            c->lookup(res);
            // The case's record carries the id of this round.
            std::string answer = res.body;
            // Searches from the start again after each replacement. It ends because the ids of the
            // rounds, "L1" and so on, never contain the quoted text it looks for.
            for (size_t at; (at = answer.find("\"ID\"")) != std::string::npos;)
                answer.replace(at, 4, "\"" + round + "\"");
            res.set_content(answer, "application/json");
        } else {
            res.set_content("{}", "application/json");
        }
    });
    // Declared after the server: a held answer goes before the server stops.
    struct OpenAtEnd {
        support::AnswerGate& gate;
        // Also runs when a failed ASSERT leaves the test early, where the gate would otherwise
        // stay shut and the waiting handler would never return.
        ~OpenAtEnd() { gate.Open(); }
    } openAtEnd{held};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(mutex);
            current = &c;
            id = "L" + std::to_string(++n);
            puts.clear();
        }
        // The last case's exchanges are settled: none is in flight on the transport replaced.
        world->SetTransport(platform::MakeCurlTransport(c.timeLimit));
        // The round before has opened the gate, so it is shut again before any request of this
        // round.
        held.Shut();
        FirebaseManager::Instance()->FirebaseUrl = c.lookup ? fake.Url() : "http://127.0.0.1:1";
        OpenLoggedOut(id, best);
        Manager().LoginFacebookClick();
        Settle(30);
        // Opened only after the game has settled, so the held answer cannot arrive in time, and
        // the server's thread is free for the next case.
        held.Open();
        EXPECT_EQ(DataManager::GetBest(), c.bestAfter);
        {
            std::lock_guard<std::mutex> lock(mutex);
            ASSERT_EQ(puts.size(), c.written ? 1u : 0u);
            if (c.written) {
                const auto sent = LeaderConfig::FromJson(puts[0]);
                ASSERT_TRUE(sent);
                EXPECT_EQ(sent->Score, *c.written);
                EXPECT_EQ(sent->FbId, id);
            }
        }
        const auto shown = Shown();
        EXPECT_FALSE(shown["login"]) << "the login stays done";
        EXPECT_FALSE(shown["loading"]);
        ASSERT_FALSE(shown["own"].is_null());
        EXPECT_EQ(shown["own"]["pos"], 1);
        EXPECT_EQ(shown["own"]["score"], c.ownScore);
        EXPECT_EQ(shown["own"]["name"], c.ownName);
        // A failed lookup shows as nothing written, an unchanged best and the profile name in the
        // row. The name is needed: a record equal to the best also writes nothing and leaves the
        // best at 300, but its row says "Old".
        const bool failed = !c.written && c.bestAfter == best && std::string(c.ownName) == "Ada";
        EXPECT_EQ(DataManager::GetMeLeader().has_value(), !failed) << "no record is made after a failed lookup";
        // Holds for each case: a completed upload leaves nothing owed, and a failed lookup does
        // not queue one, which could later replace the record online.
        EXPECT_EQ(DataManager::GetOwedUpload(), std::nullopt);

        if (!failed) continue;
        // The next opening asks again; now the database answers that there is no record.
        FirebaseManager::Instance()->FirebaseUrl = server.Url();
        // The fixture's server has no record under this id, since the fake only noted the PUTs it
        // received. The player is still logged in, so opening the board is enough to repeat the
        // lookup.
        Open();
        Settle(30);
        const auto made = Online(id);
        ASSERT_TRUE(made) << "the lookup ran again and made the record";
        EXPECT_EQ(made->Score, best);
        EXPECT_EQ(made->UserName, "Ada");
    }
}

// A stored own record and a failed lookup: the row shows it, nothing is written, and
// the next opening looks it up again without the social network.
TEST_F(LeaderFixture, AFailedLookupWithAStoredRecordShowsItAndAsksAgainOnOpening) {
    Put("me7", 5000, "Me");
    // Three different scores show which source was used: 5000 online, 100 in the stored record and
    // 250 as the local best.
    DataManager::SetMeLeader(Make("DE", "me7", 100, "Me"));
    DataManager::SetBest(250);
    social->loggedIn = false;
    social->loginUserId = "me7";
    FirebaseManager::Instance()->FirebaseUrl = "http://127.0.0.1:1";
    Open();
    Settle();
    Manager().LoginFacebookClick();
    Settle(30);
    EXPECT_EQ(Shown()["own"]["name"], "Me");
    EXPECT_EQ(Shown()["own"]["score"], "250");
    // The id of the lookup that failed is kept, which is what makes the next opening ask again.
    EXPECT_EQ(DataManager::GetLookupOwed(), "me7");
    EXPECT_EQ(Online("me7")->Score, 5000);

    // Back online (and a restart would be the same: the owed lookup is stored).
    FirebaseManager::Instance()->FirebaseUrl = server.Url();
    // If this upload ran first, 250 would replace the 5000 online. The lookup has to go first; it
    // raises the local best to 5000, and the owed 250 is then dropped.
    DataManager::OweUpload(250);  // a new best of an earlier game waits too
    social->loggedIn = false;
    // Remembers how many requests came before, so the loop below looks only at those of this
    // opening. Picture requests are allowed there; a profile request is not.
    const size_t socialRequests = social->requests.size();
    Open();
    Settle(30);
    EXPECT_EQ(Online("me7")->Score, 5000) << "the owed upload waited for the lookup";
    EXPECT_EQ(DataManager::GetBest(), 5000);
    EXPECT_EQ(DataManager::GetLookupOwed(), "");
    EXPECT_EQ(DataManager::GetOwedUpload(), std::nullopt) << "the server holds more than was owed";
    EXPECT_EQ(Shown()["own"]["score"], "5,000");
    for (size_t i = socialRequests; i < social->requests.size(); ++i)
        EXPECT_NE(social->requests[i], "/me?fields=name") << "no profile request";
}

}  // namespace
