/*
 * Checks two analytics services: FileAnalytics, which appends JSON lines to a file in a given
 * folder, and RecordingAnalytics, which keeps events in memory. The file tests write through the
 * service and parse the file back, which pins down the exact fields of each line. Both services
 * report a dependency check through a callback, and the tests call WaitForCheck before they look
 * at the answer. The recorder can also be told to fail the check or to hold it back until later.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "platform/headless/HeadlessPlatform.h"
#include "sdk/Analytics.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/World.h"

namespace {

namespace fs = std::filesystem;

using support::LogCapture;
using support::TempDir;

// A file that cannot be opened gives an empty list, which is why callers assert the number of
// lines before they index. A line that is not valid JSON makes parse throw and so fails the test.
std::vector<nlohmann::json> ReadLines(const fs::path& file) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

TEST(FileAnalyticsTest, AppendsOneJsonLinePerEventWithTheEngineClock) {
    TempDir dir;
    // The service is never handed this engine, yet its lines must carry the engine's clock, so the
    // engine has to exist before the first event is logged.
    engine::Engine e(std::make_unique<platform::HeadlessPlatform>(), support::GameOptions());
    sdk::FileAnalytics analytics(dir.Path().string());
    EXPECT_EQ(fs::path(analytics.Path()), dir.Path() / "analytics.jsonl");

    // Read with no frame between it and the event, so the time in the file can be compared
    // exactly.
    const double first = e.ClockNow();
    analytics.LogEvent("GAME_OVER");
    for (int i = 0; i < 30; ++i) e.RunFrame();
    const double second = e.ClockNow();
    analytics.LogEvent("LEVEL", "level", 7);

    const auto lines = ReadLines(dir.Path() / "analytics.jsonl");
    ASSERT_EQ(lines.size(), 2u);
    // Comparing whole objects also proves that an event without a parameter has no "param" or
    // "value" field.
    EXPECT_EQ(lines[0], (nlohmann::json{{"event", "GAME_OVER"}, {"time", first}}));
    EXPECT_EQ(lines[1], (nlohmann::json{{"event", "LEVEL"}, {"param", "level"}, {"value", 7}, {"time", second}}));
    EXPECT_GT(second, first);
}

TEST(FileAnalyticsTest, KeepsWhatEarlierRunsWrote) {
    TempDir dir;
    // Each temporary service is gone at the end of its statement, so the second one finds an
    // existing file and must append to it, not start it over.
    sdk::FileAnalytics(dir.Path().string()).LogEvent("FIRST");
    sdk::FileAnalytics(dir.Path().string()).LogEvent("SECOND");

    const auto lines = ReadLines(dir.Path() / "analytics.jsonl");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["event"], "FIRST");
    EXPECT_EQ(lines[1]["event"], "SECOND");
    // Without a running engine there is no clock to read.
    EXPECT_FALSE(lines[0].contains("time"));
}

TEST(FileAnalyticsTest, AFolderThatCannotBeWrittenWarnsOnceAndNeverThrows) {
    TempDir dir;
    // A plain file where the folder should be.
    const fs::path notAFolder = dir.Path() / "file";
    std::ofstream(notAFolder) << "x";
    for (const std::string& folder : {notAFolder.string(), std::string()}) {
        SCOPED_TRACE(folder);
        // A new capture for each folder starts the count at zero. It comes before the service so
        // that a warning from the constructor would be counted too.
        LogCapture log;
        sdk::FileAnalytics analytics(folder);
        EXPECT_NO_THROW(analytics.LogEvent("A"));
        EXPECT_NO_THROW(analytics.LogEvent("B", "p", 1));
        EXPECT_NO_THROW(analytics.LogEvent("C"));
        // Three events fail but only the first failure may warn, or a long session would fill the
        // log.
        EXPECT_EQ(log.Count(engine::LogLevel::Warning), 1);
    }
}

TEST(FileAnalyticsTest, ABrokenNameIsStillWritten) {
    TempDir dir;
    LogCapture log;
    sdk::FileAnalytics analytics(dir.Path().string());
    // The byte 0xff cannot occur in UTF-8, and the JSON library by default throws when asked to
    // write such a string. The event must still reach the file, and only the three readable
    // letters are compared, so the test does not fix what becomes of the bad byte.
    analytics.LogEvent(std::string("BAD\xff", 4));
    const auto lines = ReadLines(dir.Path() / "analytics.jsonl");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["event"].get<std::string>().substr(0, 3), "BAD");
    EXPECT_EQ(log.Count(engine::LogLevel::Warning), 0);
}

TEST(RecordingAnalyticsTest, RecordsEventsInOrderThroughTheInstalledService) {
    auto owned = std::make_unique<sdk::RecordingAnalytics>();
    // SetAnalytics takes over ownership, so this pointer is valid only until another service is
    // installed. The events are therefore compared before the reset below.
    sdk::RecordingAnalytics* recording = owned.get();
    sdk::SetAnalytics(std::move(owned));
    sdk::CurrentAnalytics().LogEvent("OVER_REPLAY");
    sdk::CurrentAnalytics().LogEvent("SCORE", "score", 1200);
    // The second field says whether the event came with a parameter; without one the name stays
    // empty and the value 0.
    const std::vector<sdk::RecordingAnalytics::Event> expected{{"OVER_REPLAY", false, "", 0},
                                                               {"SCORE", true, "score", 1200}};
    EXPECT_EQ(recording->events, expected);

    // Removing it restores the do-nothing service; the recorder is gone with it.
    sdk::SetAnalytics(nullptr);
    EXPECT_EQ(dynamic_cast<sdk::RecordingAnalytics*>(&sdk::CurrentAnalytics()), nullptr);
    EXPECT_NO_THROW(sdk::CurrentAnalytics().LogEvent("IGNORED"));
}

TEST(FileAnalyticsTest, TheDependencyCheckAnswersOnAWorkerThreadWhetherTheFileCanBeWritten) {
    TempDir dir;
    const fs::path notAFolder = dir.Path() / "file";
    std::ofstream(notAFolder) << "x";
    struct Case {
        std::string folder;
        sdk::DependencyStatus expected;
    };
    for (const Case& c : {Case{dir.Path().string(), sdk::DependencyStatus::Available},
                          Case{notAFolder.string(), sdk::DependencyStatus::UnavailableOther},
                          Case{"", sdk::DependencyStatus::UnavailableMissing}}) {
        SCOPED_TRACE(c.folder);
        LogCapture log;
        sdk::FileAnalytics analytics(c.folder);
        std::optional<sdk::DependencyStatus> answer;
        std::thread::id answeredOn;
        // The callback writes to locals of this loop from another thread. WaitForCheck must return
        // before they are read and before they go out of scope.
        analytics.CheckAndFixDependenciesAsync([&](sdk::DependencyStatus status) {
            answer = status;
            answeredOn = std::this_thread::get_id();
        });
        analytics.WaitForCheck();
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, c.expected) << sdk::StatusName(*answer);
        EXPECT_NE(answeredOn, std::this_thread::get_id());
    }
    EXPECT_TRUE(fs::exists(dir.Path() / "analytics.jsonl")) << "the check makes the missing file";
}

TEST(FileAnalyticsTest, SettingsAreKeptAndWrittenAsTheyChange) {
    TempDir dir;
    sdk::FileAnalytics analytics(dir.Path().string());
    analytics.SetUserId("tallow_ios");
    analytics.SetSessionTimeoutDuration(std::chrono::minutes(30));
    // Starts from collection off and a minimum duration of 0, which the test never sets. Thirty
    // minutes are kept as 1800 seconds.
    EXPECT_EQ(analytics.Settings(),
              (sdk::AnalyticsSettings{false, "tallow_ios", std::chrono::seconds(0), std::chrono::seconds(1800)}));
    const auto lines = ReadLines(dir.Path() / "analytics.jsonl");
    // Each setter writes one line holding all the settings, so the second line also contains the
    // user id from the first call.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], (nlohmann::json{{"settings",
                                         {{"collectionEnabled", false},
                                          {"userId", "tallow_ios"},
                                          {"minimumSessionDuration", 0},
                                          {"sessionTimeoutDuration", 1800}}}}));
}

TEST(RecordingAnalyticsTest, TheCheckSucceedsFailsOrNeverAnswersAsTold) {
    using Check = sdk::RecordingAnalytics::Check;
    struct Case {
        Check check;
        std::optional<sdk::DependencyStatus> expected;
    };
    for (const Case& c : {Case{Check::Available, sdk::DependencyStatus::Available},
                          Case{Check::Fail, sdk::DependencyStatus::UnavailableDisabled}, Case{Check::Never, {}}}) {
        sdk::RecordingAnalytics analytics;
        analytics.check = c.check;
        // Set in every case, but it shows up in the answer only for Check::Fail.
        analytics.failStatus = sdk::DependencyStatus::UnavailableDisabled;
        std::optional<sdk::DependencyStatus> answer;
        analytics.CheckAndFixDependenciesAsync([&](sdk::DependencyStatus status) { answer = status; });
        // Must return for Check::Never as well, leaving the answer empty.
        analytics.WaitForCheck();
        EXPECT_EQ(answer, c.expected);
        if (c.check != Check::Never) continue;
        // Releases the callback handed over earlier, which then fills the same `answer`.
        analytics.CompleteHeld(sdk::DependencyStatus::Available);
        analytics.WaitForCheck();
        EXPECT_EQ(answer, sdk::DependencyStatus::Available) << "a held check answers late";
    }
}

}  // namespace
