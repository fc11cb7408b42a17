/*
 * Checks how remote answers become the ad numbers, the promotion list and the country code of the
 * KestrelExecute service, and how that service starts the social SDK. Many tests hand an answer
 * straight to ProcessData or ReadCountryCode; others start an engine on the Curl transport against
 * loopback servers and run frames until the answer has been handled. Those tests keep one order:
 * fill the server and AppSettings, start the bare engine with its transport, add the services,
 * then run frames. Each new engine needs a fresh KestrelExecute::Instance(), because exec would
 * otherwise still refer to the previous start. The social tests register their own SDK before
 * calling Boot, which is where it gets used.
 */
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/Dump.h"
#include "leaderboard/data/FirebaseManager.h"
#include "sdk/Social.h"
#include "services/data/ConfigGame.h"
#include "services/data/KestrelConfigs.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/DbServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackServer.h"
#include "platform/net/CurlTransport.h"
#include "tests/support/World.h"

namespace {

using KestrelGame::KestrelApp;
using KestrelGame::KestrelExecute;

// The ad numbers as one value, so a single EXPECT_EQ compares them all. It is filled by position:
// a change in the order of the fields must be repeated in Read and in each braced list below.
struct Values {
    int mode, admob, secondaryCount, pause, over, replay, time, banner, display;
};

// secondaryCount comes from Secondary_Ads, which ProcessData fills from the JSON key Unity_Ads:
// the 2 in FULL turns up in third place.
Values Read(const KestrelExecute& k) {
    return {k.Mode_Ads,  k.Admob_Ads, k.Secondary_Ads, k.adsPause,   k.adsOver,
            k.adsReplay, k.Time_Ads,  k.Banner_Ads,    k.Display_Ads};
}

bool operator==(const Values& a, const Values& b) {
    return a.mode == b.mode && a.admob == b.admob && a.secondaryCount == b.secondaryCount && a.pause == b.pause &&
           a.over == b.over && a.replay == b.replay && a.time == b.time && a.banner == b.banner &&
           a.display == b.display;
}

// GoogleTest prints a failed comparison through this operator; without it the message would show
// only raw bytes.
std::ostream& operator<<(std::ostream& o, const Values& v) {
    return o << "{mode " << v.mode << ", admob " << v.admob << ", secondary " << v.secondaryCount << ", pause "
             << v.pause << ", over " << v.over << ", replay " << v.replay << ", time " << v.time << ", banner "
             << v.banner << ", display " << v.display << "}";
}

// Differs from FALLBACK in mode, secondary, over and banner. That difference lets a test tell a
// fallback that ran from an answer that was never handled.
constexpr Values AT_CREATION{1, 2, 0, 0, 0, 1, 30, 0, 0};
constexpr Values FALLBACK{0, 2, 1, 0, 1, 1, 30, 1, 0};

// Apart from Banner_Ads, each number here differs from FALLBACK, so a fallback cannot pass for a
// copied answer.
const char* const FULL = R"({"Mode_Ads":1,"Admob_Ads":3,"Unity_Ads":2,"Pause_Ads":1,"Over_Ads":0,
  "Replay_Ads":0,"Time_Ads":45,"Banner_Ads":1,"Display_Ads":1,
  "MoreGame":[{"appPackage":"com.kestrel.stack","appId":"com.kestrel.stack","appIcon":"http://127.0.0.1/s.png","appName":"Stack"}]})";

// Puts a bare engine of seed 7 in `slot`, the one there before gone first, its requests
// going through `transport`; the test adds the services.
void StartBare(std::unique_ptr<engine::Engine>& slot, std::unique_ptr<engine::HttpTransport> transport) {
    // Assignment alone would build the new engine while the old one still lives; the reset makes
    // sure the two never overlap.
    slot.reset();
    slot = std::make_unique<engine::Engine>(std::make_unique<platform::HeadlessPlatform>(), support::GameOptions(7));
    // Done before any services are added, so that their first request already uses this transport.
    slot->SetTransport(std::move(transport));
}

// Runs frames a little apart until `done`, for a few seconds at most.
void RunUntil(engine::Engine& e, const std::function<bool()>& done) {
    // Up to 600 rounds with a 2 ms pause, so at least 1.2 s before it gives up. The pause gives
    // the servers real time to answer. Running out of rounds is not reported, so the caller must
    // check the result itself.
    for (int i = 0; i < 600 && !done(); ++i) {
        e.RunFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

class RemoteConfigTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        // Boot already ends with the fallback in place, hence the reset below. Pause, replay, time
        // and display are not reset because they have the same numbers in AT_CREATION and
        // FALLBACK.
        Boot();
        // Back to the values at creation, as before any answer.
        exec->Mode_Ads = 1;
        exec->Admob_Ads = 2;
        exec->Secondary_Ads = 0;
        exec->adsOver = 0;
        exec->Banner_Ads = 0;
        // A marker entry: as long as it is first in the list, no answer has replaced the list.
        exec->listApp = {{"com.kestrel.kept", "com.kestrel.kept", "", "Kept"}};
    }
};

TEST_F(RemoteConfigTest, ValuesAtCreationAreThoseOfTheBuiltInRecord) {
    // Built directly, outside any engine, so only the initial values of the members show.
    KestrelExecute fresh;
    EXPECT_EQ(Read(fresh), AT_CREATION);
    EXPECT_TRUE(fresh.listApp.empty());
    EXPECT_FALSE(fresh.CountyCode.has_value());
}

TEST_F(RemoteConfigTest, OfflineTheFallbackValuesHoldAndPromotionStaysOff) {
    // Boot ran without a database: the request failed at once.
    EXPECT_TRUE(exec->ConfigurationDone());
    // SetUp has overwritten what Boot left, so the fallback is applied once more to see its
    // numbers.
    exec->processDefault();
    EXPECT_EQ(Read(*exec), FALLBACK);
}

TEST_F(RemoteConfigTest, AFullAnswerIsCopiedFieldForField) {
    // Flag 1 stands for a request that succeeded, with the body as its answer.
    exec->ProcessData(1, FULL);
    EXPECT_EQ(Read(*exec), (Values{1, 3, 2, 1, 0, 0, 45, 1, 1}));
    ASSERT_EQ(exec->listApp.size(), 1u);
    EXPECT_EQ(exec->listApp[0],
              (KestrelApp{"com.kestrel.stack", "com.kestrel.stack", "http://127.0.0.1/s.png", "Stack"}));
}

// Answers of every shape: what the properties hold afterwards, and whether the promotion list changed.
struct AnswerCase {
    const char* name;
    // 1 when the request succeeded, 0 when it failed; with 0 the body is an error text and not a
    // record.
    int flag;
    std::string body;
    // The numbers after the answer, in the order of Values. SetUp starts each case from
    // AT_CREATION, so FALLBACK here means the fallback really ran.
    Values expected;
    // True when the marker entry from SetUp is no longer first in the list.
    bool listReplaced;
};

// Derives from RemoteConfigTest so that each case begins with reset numbers and the marker list.
class ConfigAnswer : public RemoteConfigTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ConfigAnswer, FallsBackAsTheRecordSays) {
    exec->ProcessData(GetParam().flag, GetParam().body);
    EXPECT_EQ(Read(*exec), GetParam().expected);
    // Guards the index below. An answer without usable games keeps the old list, so the list is
    // not empty in any of these cases.
    ASSERT_FALSE(exec->listApp.empty());
    EXPECT_EQ(exec->listApp[0].appPackage != "com.kestrel.kept", GetParam().listReplaced);
}

// Well-formed JSON with 300 * 1024 = 307200 padding characters. Only its size can send it to the
// fallback; if it were read, Time_Ads would be 5.
const std::string HUGE_ANSWER = R"({"Time_Ads":5,"pad":")" + std::string(300 * 1024, 'x') + "\"}";

// A case ends in one of two ways: the whole fallback, or the answer's numbers with 0 for missing
// keys. The list changes only if MoreGame holds at least one object: in moreGameMixed the 1 is
// skipped and the object kept, though its appId is a number. 4294967296 is 2^32, whose low 32 bits
// are all 0, so a truncating read would wrongly accept it as 0. -2147483649 lies one below the
// smallest 32-bit value, while edgesOf32Bits holds the two limits that still fit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigAnswer,
    ::testing::Values(
        AnswerCase{"failedRequest", 0, "error", FALLBACK, false}, AnswerCase{"emptyBody", 1, "", FALLBACK, false},
        AnswerCase{"jsonNull", 1, "null", FALLBACK, false}, AnswerCase{"notJson", 1, "<html>", FALLBACK, false},
        AnswerCase{"array", 1, "[1,2]", FALLBACK, false}, AnswerCase{"number", 1, "7", FALLBACK, false},
        AnswerCase{"huge", 1, HUGE_ANSWER, FALLBACK, false},
        // A missing key leaves its field at 0: no time gate, no banner in play.
        AnswerCase{"emptyObject", 1, "{}", {0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        AnswerCase{
            "noTimeAds", 1, R"({"Mode_Ads":0,"Admob_Ads":2,"Banner_Ads":1})", {0, 2, 0, 0, 0, 0, 0, 1, 0}, false},
        AnswerCase{"emptyMoreGame", 1, R"({"Time_Ads":10,"MoreGame":[]})", {0, 0, 0, 0, 0, 0, 10, 0, 0}, false},
        // A list that is not a list is a record that cannot be read; null is no list at all.
        AnswerCase{"moreGameNotArray", 1, R"({"Time_Ads":10,"MoreGame":{"appId":"x"}})", FALLBACK, false},
        AnswerCase{"moreGameText", 1, R"({"Display_Ads":1,"MoreGame":"com.a.b"})", FALLBACK, false},
        AnswerCase{"moreGameNull", 1, R"({"Time_Ads":10,"MoreGame":null})", {0, 0, 0, 0, 0, 0, 10, 0, 0}, false},
        AnswerCase{"moreGameOfNonObjects", 1, R"({"MoreGame":[1,"a",null]})", {0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        AnswerCase{"moreGameMixed",
                   1,
                   R"({"MoreGame":[1,{"appPackage":"com.a.b","appId":7}]})",
                   {0, 0, 0, 0, 0, 0, 0, 0, 0},
                   true},
        // One field of the wrong type and the answer is not the record: the fallback runs as a
        // whole, so Display_Ads and MoreGame of that answer do not apply either.
        AnswerCase{"textNumber", 1, R"({"Time_Ads":"10","Over_Ads":0,"Display_Ads":1})", FALLBACK, false},
        AnswerCase{"fraction", 1, R"({"Time_Ads":2.5,"Mode_Ads":1})", FALLBACK, false},
        AnswerCase{"beyond32Bits", 1, R"({"Admob_Ads":4294967296,"Pause_Ads":-2147483648})", FALLBACK, false},
        AnswerCase{"below32Bits", 1, R"({"Over_Ads":-2147483649})", FALLBACK, false},
        AnswerCase{"edgesOf32Bits",
                   1,
                   R"({"Pause_Ads":-2147483648,"Time_Ads":2147483647})",
                   {0, 0, 0, INT32_MIN, 0, 0, INT32_MAX, 0, 0},
                   false},
        AnswerCase{"nullField", 1, R"({"Banner_Ads":null,"Display_Ads":1})", FALLBACK, false},
        AnswerCase{"boolField", 1, R"({"Unity_Ads":true,"Display_Ads":1})", FALLBACK, false},
        AnswerCase{"arrayField", 1, R"({"Replay_Ads":[1],"Time_Ads":5})", FALLBACK, false},
        AnswerCase{"badFieldWithGames",
                   1,
                   R"({"Display_Ads":1,"Banner_Ads":"1","MoreGame":[{"appPackage":"com.a.b","appId":"com.a.b"}]})",
                   FALLBACK,
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ the promotion list

TEST_F(RemoteConfigTest, ShuffleAdsRemovesTheAppItselfOncePerCall) {
    const std::string self = KestrelGame::KestrelConfigs::APP_ID;
    // The app appears twice, once by package and once by id, because a match on either field
    // counts as the app itself.
    exec->listApp = {{"com.a.one", "com.a.one", "", ""},
                     {self, "other.id", "", ""},
                     {"com.a.two", "com.a.two", "", ""},
                     {"pkg.other", self, "", ""}};
    // Looks at the stored list and not at the returned one, which shows that ShuffleAds removes
    // the entry from listApp for good.
    auto countSelf = [&] {
        int n = 0;
        for (auto& a : exec->listApp) n += (a.appId == self || a.appPackage == self);
        return n;
    };
    // Of four entries the first call drops one of the app's own, leaving 3, and the second call
    // drops the other, leaving 2. The third finds none and the size stays at 2.
    EXPECT_EQ(exec->ShuffleAds().size(), 3u);
    EXPECT_EQ(countSelf(), 1);
    EXPECT_EQ(exec->ShuffleAds().size(), 2u);
    EXPECT_EQ(countSelf(), 0);
    EXPECT_EQ(exec->ShuffleAds().size(), 2u);
    // An empty list must give an empty result, with no entry to pick or remove.
    exec->listApp.clear();
    EXPECT_TRUE(exec->ShuffleAds().empty());
}

TEST_F(RemoteConfigTest, ShuffleListEmptiesItsInputAndKeepsEveryElement) {
    std::vector<int> in{1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<int> out = KestrelExecute::ShuffleList(in);
    EXPECT_TRUE(in.empty());
    // Sorting a copy takes the random order out of the comparison: equal contents mean that no
    // element was lost or doubled.
    std::vector<int> sorted = out;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    // Over a few draws the order changes.
    bool changed = false;
    // One draw may by chance return the original order. If all orders are equally likely that
    // happens once in 8! = 40320 draws, so five in a row is practically ruled out. The input is
    // built anew each round because ShuffleList empties it.
    for (int i = 0; i < 5 && !changed; ++i) {
        std::vector<int> again{1, 2, 3, 4, 5, 6, 7, 8};
        changed = KestrelExecute::ShuffleList(again) != std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8};
    }
    EXPECT_TRUE(changed);
}

// ------------------------------------------------------------------ country lookup

struct CountryCase {
    const char* name;
    std::string body;
    // No value means that the answer yields no code, so the caller has nothing to store.
    std::optional<std::string> code;
};

// Needs no engine or fixture, since ReadCountryCode is static and works on the body alone.
class CountryAnswer : public ::testing::TestWithParam<CountryCase> {};

TEST_P(CountryAnswer, ReadsTheCountryCodeOrLeavesItUnchanged) {
    EXPECT_EQ(KestrelExecute::ReadCountryCode(GetParam().body), GetParam().code);
}

// An empty code counts as an answer and becomes US, while a missing one or one of the wrong type
// gives nothing. Several cases sit just outside the rule: '[' follows 'Z' in ASCII, and the
// accented and full-width letters take more than one byte in UTF-8. The nul case must not be cut
// short to "D", nor the newline case to "DE". AZ checks both ends of the permitted range.
INSTANTIATE_TEST_SUITE_P(Cases, CountryAnswer,
                         ::testing::Values(CountryCase{"code", R"({"countryCode":"DE","status":"success"})", "DE"},
                                           CountryCase{"empty", R"({"countryCode":""})", "US"},
                                           CountryCase{"missing", R"({"status":"fail"})", std::nullopt},
                                           CountryCase{"number", R"({"countryCode":49})", std::nullopt},
                                           CountryCase{"null", "null", std::nullopt},
                                           CountryCase{"notJson", "DE", std::nullopt},
                                           CountryCase{"array", R"([{"countryCode":"DE"}])", std::nullopt},
                                           // Only two capital letters A-Z go into a record.
                                           CountryCase{"traversal", R"({"countryCode":"../../etc/passwd\n"})",
                                                       std::nullopt},
                                           CountryCase{"lowerCase", R"({"countryCode":"de"})", std::nullopt},
                                           CountryCase{"mixedCase", R"({"countryCode":"Dk"})", std::nullopt},
                                           CountryCase{"bracket", R"({"countryCode":"D["})", std::nullopt},
                                           CountryCase{"three", R"({"countryCode":"DEU"})", std::nullopt},
                                           CountryCase{"one", R"({"countryCode":"D"})", std::nullopt},
                                           CountryCase{"digits", R"({"countryCode":"49"})", std::nullopt},
                                           CountryCase{"space", R"({"countryCode":"D "})", std::nullopt},
                                           CountryCase{"newline", R"({"countryCode":"DE\n"})", std::nullopt},
                                           CountryCase{"nul", R"({"countryCode":"D\u0000"})", std::nullopt},
                                           CountryCase{"accented", R"({"countryCode":"\u00c9S"})", std::nullopt},
                                           CountryCase{"fullWidth", R"({"countryCode":"\uff24\uff25"})", std::nullopt},
                                           CountryCase{"edges", R"({"countryCode":"AZ"})", "AZ"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A small lookup service on loopback.
class GeoServer {
public:
    // The handler runs for each request, after the constructor has returned, so it holds its own
    // copies of status and body.
    explicit GeoServer(int status, std::string body)
        : server_([status, body = std::move(body)](httplib::Server& s) {
              s.Get("/json", [status, body](const httplib::Request&, httplib::Response& res) {
                  res.status = status;
                  res.set_content(body, "application/json");
              });
          }) {}
    [[nodiscard]] std::string Url() const { return server_.Url("/json"); }

private:
    support::LoopbackServer server_;
};

class CountryLookup : public ServicesFixture {
protected:
    // Boots with the lookup pointed at `url` and runs until it has surely answered.
    void BootWith(const std::string& url) {
        // Set before the services are added, so that their lookup finds this address.
        KestrelGame::AppSettings::Current().geoEndpoint = url;
        StartBare(engine, platform::MakeCurlTransport());
        scenes::AddServices(*engine);
        RunUntil(*engine, done);
        // Fetched only now, because StartBare has removed the earlier engine and its services.
        exec = KestrelExecute::Instance();
    }
    // When the wait in BootWith may end. A test sets it before calling BootWith; left as it is,
    // the wait uses up all its frames.
    std::function<bool()> done = [] { return false; };
};

TEST_F(CountryLookup, StoresTheCodeFromTheEndpointOfTheSetting) {
    GeoServer geo(200, R"({"countryCode":"NO"})");
    // Asks Instance() and not exec, because BootWith assigns exec only after this wait is over.
    done = [] { return KestrelExecute::Instance()->CountyCode.has_value(); };
    BootWith(geo.Url());
    EXPECT_EQ(exec->CountyCode, std::optional<std::string>("NO"));
    EXPECT_EQ(engine->Dump()["config"]["CountyCode"], "NO");
}

TEST_F(CountryLookup, AnHttpErrorIsLoggedAndLeavesTheCodeAbsent) {
    // The body carries a valid code on purpose: the status alone must keep it from being stored.
    GeoServer geo(503, R"({"countryCode":"NO"})");
    support::LogCapture log;
    // A failed lookup changes no value, so the log line is the only sign that it has finished.
    done = [&] { return Logged(log, "503"); };
    BootWith(geo.Url());
    EXPECT_TRUE(Logged(log, "503"));
    EXPECT_FALSE(exec->CountyCode.has_value());
    EXPECT_TRUE(engine->Dump()["config"]["CountyCode"].is_null());
}

TEST_F(CountryLookup, AnEmptyEndpointSendsNothing) {
    int requests = 0;
    // Counts whatever passes through the transport, so a request by another service in these ten
    // frames would fail the test too.
    StartBare(engine, std::make_unique<engine::ScriptedTransport>([&](const engine::HttpRequest&) {
                  ++requests;
                  return engine::ScriptedTransport::Answer{};
              }));
    scenes::AddServices(*engine);
    for (int i = 0; i < 10; ++i) engine->RunFrame();
    EXPECT_EQ(requests, 0);
}

// ------------------------------------------------------------------ the local database server

TEST_F(RemoteConfigTest, TheConfigurationComesFromTheDatabaseNodeConfig) {
    support::DbServer db;
    // The record must be in the database before the services start, as they would otherwise read a
    // node that is not there yet.
    ASSERT_EQ(support::Wire("PUT", db.Url() + "/Config.json", FULL).status, 200);
    KestrelGame::AppSettings::Current().databaseUrl = db.Url();
    StartBare(engine, platform::MakeCurlTransport());
    scenes::AddServices(*engine);
    RunUntil(*engine, [] { return KestrelExecute::Instance()->ConfigurationDone(); });
    exec = KestrelExecute::Instance();
    EXPECT_EQ(Read(*exec), (Values{1, 3, 2, 1, 0, 0, 45, 1, 1}));
    EXPECT_EQ(engine->Dump()["config"]["listApp"], nlohmann::json::array({"com.kestrel.stack"}));
    engine.reset();  // its connections go before the server stops
}

// The start-up scene moves on at once: the answers must reach the service object all the same.
TEST_F(RemoteConfigTest, ASceneChangeRightAfterTheRequestsStillDeliversTheirAnswers) {
    support::DbServer db;
    ASSERT_EQ(support::Wire("PUT", db.Url() + "/Config.json", FULL).status, 200);
    GeoServer geo(200, R"({"countryCode":"NO"})");
    KestrelGame::AppSettings::Current().databaseUrl = db.Url();
    KestrelGame::AppSettings::Current().geoEndpoint = geo.Url();
    StartBare(engine, platform::MakeCurlTransport());
    // An empty scene, so nothing in it can stand in for the manager that is about to go.
    engine->RegisterScene("Next", [](engine::Engine&) {});
    scenes::AddServices(*engine);
    // Until the configuration request has gone out on the scene's database manager.
    for (int i = 0; i < 10 && !engine->FindObjectOfType<FirebaseManager>(); ++i) engine->RunFrame();
    ASSERT_NE(engine->FindObjectOfType<FirebaseManager>(), nullptr);
    // Proves that the answer is still on its way; had it arrived already, the scene change below
    // would test nothing.
    ASSERT_FALSE(KestrelExecute::Instance()->ConfigurationDone());
    engine->LoadScene("Next");
    engine->RunFrame();
    ASSERT_EQ(engine->FindObjectOfType<FirebaseManager>(), nullptr) << "the scene's manager went with it";
    exec = KestrelExecute::Instance();
    // exec stays usable after the change of scene, and both answers must arrive although the
    // manager that sent the configuration request is gone.
    RunUntil(*engine, [&] { return exec->ConfigurationDone() && exec->CountyCode.has_value(); });
    EXPECT_TRUE(exec->ConfigurationDone());
    EXPECT_EQ(Read(*exec), (Values{1, 3, 2, 1, 0, 0, 45, 1, 1}));
    EXPECT_EQ(exec->CountyCode, std::optional<std::string>("NO"));
    // db and geo are locals and end before the fixture does, so the engine and its connections
    // must go first.
    engine.reset();
}

TEST_F(RemoteConfigTest, ADatabaseWithoutTheConfigNodeGivesTheFallback) {
    support::DbServer db;
    KestrelGame::AppSettings::Current().databaseUrl = db.Url();
    StartBare(engine, platform::MakeCurlTransport());
    scenes::AddServices(*engine);
    // ConfigurationDone turns true without a record as well. Should the wait run out instead, the
    // numbers would still be AT_CREATION and the next check would fail.
    RunUntil(*engine, [] { return KestrelExecute::Instance()->ConfigurationDone(); });
    EXPECT_EQ(Read(*KestrelExecute::Instance()), FALLBACK);
    engine.reset();
}

TEST_F(RemoteConfigTest, QuittingLogsHowLongTheAppRan) {
    support::LogCapture log;
    Seconds(2);
    engine->Shutdown();
    // Matches only up to "2.0", leaving any further digits of the time open.
    EXPECT_TRUE(Logged(log, "Application ending after 2.0")) << LogText(log);
    EXPECT_TRUE(Logged(log, " seconds"));
}

TEST_F(RemoteConfigTest, TheSocialNetworksAnswersSetTheTimeScaleOrLogAFailure) {
    // The argument says whether the game is visible: false stops game time, true sets it back to
    // 1.
    exec->OnHideUnity(false);
    EXPECT_EQ(engine->TimeScale(), 0.0f);
    exec->OnHideUnity(true);
    EXPECT_EQ(engine->TimeScale(), 1.0f);
    // Starts here so that a message logged during Boot cannot count in these checks.
    support::LogCapture log;
    exec->InitCallback(true);
    EXPECT_FALSE(Logged(log, "Failed to Initialize the Facebook SDK"));
    exec->InitCallback(false);
    EXPECT_TRUE(Logged(log, "Failed to Initialize the Facebook SDK"));
}

TEST(FloatText, IsTheShortestTextThatReadsBack) {
    // No padding zeros and no bare decimal point: 3.0f becomes "3", not "3.0".
    EXPECT_EQ(KestrelExecute::FloatText(12.5f), "12.5");
    EXPECT_EQ(KestrelExecute::FloatText(0.0f), "0");
    EXPECT_EQ(KestrelExecute::FloatText(3.0f), "3");
}

}  // namespace

// ------------------------------------------------------------------ the social network's start

namespace {

// An SDK that keeps both callbacks and reports itself up only when told.
class HeldSocial final : public sdk::Social {
public:
    bool initialized = false;
    // What IsInitialized reports after Init. Set it to false before Boot to play a failed start.
    bool initWorks = true;
    int inits = 0;
    int activations = 0;
    HideDelegate hide;

    void Init(InitDelegate onInitComplete, HideDelegate onHideUnity) override {
        ++inits;
        hide = std::move(onHideUnity);
        initialized = initWorks;
        // Handed on to run later, after Init has returned. The state is set first, so the callback
        // already finds the final answer in IsInitialized.
        sdk::Later(std::move(onInitComplete));
    }
    [[nodiscard]] bool IsInitialized() const override { return initialized; }
    void ActivateApp() override { ++activations; }
    void LogInWithReadPermissions(const std::vector<std::string>&, LoginDelegate) override {}
    [[nodiscard]] bool IsLoggedIn() const override { return false; }
    [[nodiscard]] std::string AccessTokenUserId() const override { return {}; }
    void API(const std::string&, GraphDelegate) override {}
};

class SocialStart : public ServicesFixture {
protected:
    // Boot is left to each test, so that it can first set the state of the SDK.
    void SetUp() override {
        ServicesFixture::SetUp();
        auto s = std::make_unique<HeldSocial>();
        // Only a view: ownership passes to the sdk registry on the next line.
        social = s.get();
        sdk::SetSocial(std::move(s));
    }
    void TearDown() override {
        // The base fixture is torn down while the SDK is still registered. After the line below,
        // social must not be used.
        ServicesFixture::TearDown();
        sdk::SetSocial(nullptr);
    }
    HeldSocial* social = nullptr;
};

}  // namespace

TEST_F(SocialStart, AnSdkThatIsUpIsOnlyActivated) {
    social->initialized = true;
    Boot();
    // With the SDK already up, start-up skips Init and goes straight to ActivateApp.
    EXPECT_EQ(social->inits, 0);
    EXPECT_EQ(social->activations, 1);
}

TEST_F(SocialStart, AnSdkNotYetUpIsInitialisedAndActivatedWhenItSaysSo) {
    support::LogCapture log;
    Boot();
    EXPECT_EQ(social->inits, 1);
    // The activation comes from the delayed callback, which therefore has to run before Boot
    // returns.
    EXPECT_EQ(social->activations, 1);
    EXPECT_FALSE(Logged(log, "Failed to Initialize the Facebook SDK"));
    // The hide callback stops and restarts game time.
    ASSERT_TRUE(social->hide);
    social->hide(false);
    EXPECT_EQ(engine->TimeScale(), 0.0f);
    social->hide(true);
    EXPECT_EQ(engine->TimeScale(), 1.0f);
}

TEST_F(SocialStart, AFailedInitialisationIsLoggedAndNothingIsActivated) {
    social->initWorks = false;
    support::LogCapture log;
    Boot();
    EXPECT_EQ(social->inits, 1);
    // The callback arrives here too, but it finds IsInitialized false and logs the failure instead
    // of activating.
    EXPECT_EQ(social->activations, 0);
    EXPECT_TRUE(Logged(log, "Failed to Initialize the Facebook SDK"));
}
