/*
 * Pins the JSON text forms of a leaderboard record: one record through LeaderConfig, a list inside
 * an "Items" object through JsonHelper, and other types through JsonUtils. Text that does not fit
 * is reported in two ways: LeaderConfig::FromJson returns an empty optional, while the JsonHelper
 * and JsonUtils readers throw. Expected records mostly come from Record, because the
 * three-argument constructor replaces an empty country. The tests share no state and can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/JsonHelper.h"
#include "framework/JsonUtils.h"
#include "leaderboard/data/LeaderConfig.h"

// Failures show the record as its text.
static void PrintTo(const LeaderConfig& leader, std::ostream* out) { *out << leader.ToJson(); }

namespace {

// Fields set one by one, so that an empty country stays empty.
LeaderConfig Record(std::string fbId, std::string userName, std::string country, int32_t score) {
    LeaderConfig leader;
    leader.CountryCode = std::move(country);
    leader.FbId = std::move(fbId);
    leader.Score = score;
    leader.UserName = std::move(userName);
    return leader;
}

// ---- LeaderConfig ----

TEST(LeaderConfigTest, WritesTheFourMembersInOrderCompactly) {
    // The comparison is on exact text, so a changed member order or an added space fails here even
    // if the JSON means the same.
    EXPECT_EQ(Record("1029", "Ann Lee", "VN", 4200).ToJson(),
              R"({"CountryCode":"VN","FbId":"1029","Score":4200,"UserName":"Ann Lee"})");
    EXPECT_EQ(LeaderConfig().ToJson(), R"({"CountryCode":"","FbId":"","Score":0,"UserName":""})");
    EXPECT_EQ(Record("7", "Zoë \"Z\" ✓", "FR", -3).ToJson(),
              R"({"CountryCode":"FR","FbId":"7","Score":-3,"UserName":"Zoë \"Z\" ✓"})");
}

TEST(LeaderConfigTest, AnEmptyCountryBecomesUS) {
    const LeaderConfig leader("42", "Kim", "");
    EXPECT_EQ(leader.CountryCode, "US");
    EXPECT_EQ(leader.FbId, "42");
    EXPECT_EQ(leader.UserName, "Kim");
    EXPECT_EQ(leader.Score, 0);
    EXPECT_EQ(LeaderConfig("42", "Kim", "JP").CountryCode, "JP");
}

TEST(LeaderConfigTest, WrittenRecordsReadBackEqual) {
    // The second record has an empty country, which must come back empty and not as US. The others
    // cover both int32 limits and characters that need escaping.
    const LeaderConfig records[] = {LeaderConfig(), Record("1", "", "", 5), Record("2", "Bo", "SE", INT32_MAX),
                                    Record("3", "Zoë\n\t\\", "BR", INT32_MIN)};
    for (const LeaderConfig& record : records) {
        const std::optional<LeaderConfig> read = LeaderConfig::FromJson(record.ToJson());
        ASSERT_TRUE(read.has_value()) << record.ToJson();
        EXPECT_EQ(*read, record) << record.ToJson();
    }
    // Checks the fields directly, so this result does not rest on the equality operator used in
    // the loop.
    const std::optional<LeaderConfig> blank = LeaderConfig::FromJson(LeaderConfig().ToJson());
    ASSERT_TRUE(blank.has_value());
    EXPECT_EQ(blank->CountryCode, "");
    EXPECT_EQ(blank->UserName, "");
}

// The byte 0xff never occurs in valid UTF-8. It is written as the replacement character U+FFFD,
// bytes EF BF BD, so such a name does not read back unchanged.
TEST(LeaderConfigTest, NameThatIsNotUtf8IsStillWritten) {
    const std::string text = Record("1", "bad \xff byte", "US", 1).ToJson();
    const std::optional<LeaderConfig> read = LeaderConfig::FromJson(text);
    ASSERT_TRUE(read.has_value()) << text;
    EXPECT_EQ(read->UserName, "bad \xEF\xBF\xBD byte");
}

struct ReadCase {
    const char* text;
    std::optional<LeaderConfig> expected;
};

TEST(LeaderConfigTest, ReadsTheRecordOrNothing) {
    // Missing or null members keep their defaults, unknown ones are ignored, and one member of the
    // wrong type rejects the whole record. A score counts by value, not by spelling: 1e3 and
    // 1000.0 both give 1000, while 1.5 is refused. The int32 range holds for either spelling, so
    // 2147483647.0 is read but 2.147483648e9, one higher, is not.
    const ReadCase cases[] = {
        {"", std::nullopt},
        {"not json", std::nullopt},
        {"{", std::nullopt},
        {"null", std::nullopt},
        {"[]", std::nullopt},
        {"12", std::nullopt},
        {R"("text")", std::nullopt},
        {"{}", LeaderConfig()},
        {R"({"Score":7})", Record("", "", "", 7)},
        {R"({"UserName":"Al","Score":3,"FbId":"9","CountryCode":"DE"})", Record("9", "Al", "DE", 3)},
        {R"({"FbId":"9","Extra":[1,2],"UserName":null})", Record("9", "", "", 0)},
        {R"({"Score":-2147483648})", Record("", "", "", INT32_MIN)},
        {R"({"Score":"5"})", std::nullopt},
        {R"({"Score":1.5})", std::nullopt},
        {R"({"Score":1e3})", Record("", "", "", 1000)},
        {R"({"Score":1000.0})", Record("", "", "", 1000)},
        {R"({"Score":2147483647.0})", Record("", "", "", INT32_MAX)},
        {R"({"Score":-2.147483648e9})", Record("", "", "", INT32_MIN)},
        {R"({"Score":-0.0})", Record("", "", "", 0)},
        {R"({"Score":1.0000001})", std::nullopt},
        {R"({"Score":2.147483648e9})", std::nullopt},
        {R"({"Score":-2147483649.0})", std::nullopt},
        {R"({"Score":1e300})", std::nullopt},
        {R"({"Score":2147483648})", std::nullopt},
        {R"({"Score":-2147483649})", std::nullopt},
        {R"({"FbId":7})", std::nullopt},
        {R"({"UserName":{"first":"A"}})", std::nullopt},
        {R"({"CountryCode":true})", std::nullopt},
    };
    for (const ReadCase& c : cases) {
        EXPECT_EQ(LeaderConfig::FromJson(c.text), c.expected) << c.text;
    }
}

// ---- JsonHelper ----

TEST(JsonHelperTest, AnEmptyListRoundTrips) {
    const std::string text = JsonHelper::ToJson(std::vector<LeaderConfig>{});
    EXPECT_EQ(text, R"({"Items":[]})");
    EXPECT_TRUE(JsonHelper::FromJson<LeaderConfig>(text).empty());
}

TEST(JsonHelperTest, TwoRecordsRoundTripInOrder) {
    // Id 2 stands before 1 and score 10 before 900, so sorting by ascending id or descending score
    // would show up in the text.
    std::vector<LeaderConfig> records = {LeaderConfig("2", "Second", ""), LeaderConfig("1", "First", "IN")};
    records[0].Score = 10;
    records[1].Score = 900;
    const std::string text = JsonHelper::ToJson(records);
    EXPECT_EQ(text, R"({"Items":[{"CountryCode":"US","FbId":"2","Score":10,"UserName":"Second"},)"
                    R"({"CountryCode":"IN","FbId":"1","Score":900,"UserName":"First"}]})");
    EXPECT_EQ(JsonHelper::FromJson<LeaderConfig>(text), records);
}

TEST(JsonHelperTest, WorksForOtherConvertibleTypes) {
    EXPECT_EQ(JsonHelper::ToJson(std::vector<int>{3, 1, 2}), R"({"Items":[3,1,2]})");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(JsonHelper::FromJson<std::string>(R"({"Items":["b","a"]})"), (std::vector<std::string>{"b", "a"}));
}

TEST(JsonHelperTest, TextThatIsNotAnItemsListThrows) {
    // The key is case-sensitive, a missing list is not taken as an empty one, and a single bad
    // element fails the whole list.
    const char* cases[] = {
        "",
        "not json",
        "[]",
        "null",
        "{}",
        R"({"Items":null})",
        R"({"Items":{}})",
        R"({"items":[]})",
        R"({"Items":[1]})",
        R"({"Items":[null]})",
        R"({"Items":[{"Score":"high"}]})",
    };
    for (const char* text : cases) {
        // The JSON library's own exceptions derive from std::exception but not from
        // std::runtime_error, so one that escaped untranslated would fail this check.
        EXPECT_THROW((void)JsonHelper::FromJson<LeaderConfig>(text), std::runtime_error) << text;
    }
}

// ---- JsonUtils ----

struct Tuning {
    int speed = 0;
    std::vector<std::string> names;
};

// Found by argument-dependent lookup, so it must stay in the same namespace as Tuning. Since at()
// throws on an absent key, the default speed of 0 never stands in for a missing member.
void from_json(const nlohmann::json& json, Tuning& tuning) {
    json.at("speed").get_to(tuning.speed);
    json.at("names").get_to(tuning.names);
}

TEST(JsonUtilsTest, ReadsATypeThroughItsFromJson) {
    const Tuning tuning = JsonUtils::ParserDataFromJsonString<Tuning>(R"({"names":["a","b"],"speed":3})");
    EXPECT_EQ(tuning.speed, 3);
    EXPECT_EQ(tuning.names, (std::vector<std::string>{"a", "b"}));

    // The map type is named outside any macro, where its comma does no harm. It also shows that a
    // record can be read as a value nested in a container.
    const auto answer = JsonUtils::ParserDataFromJsonString<std::map<std::string, LeaderConfig>>(
        R"({"9":{"CountryCode":"DE","FbId":"9","Score":3,"UserName":"Al"}})");
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer.at("9"), Record("9", "Al", "DE", 3));
}

TEST(JsonUtilsTest, TextThatDoesNotFitThrows) {
    // The four inputs fail in turn on broken syntax, a wrong member type, a missing member and a
    // fractional score. Only the common base class is expected, so the exact exception type is
    // left open.
    EXPECT_THROW((void)JsonUtils::ParserDataFromJsonString<Tuning>("{"), std::exception);
    EXPECT_THROW((void)JsonUtils::ParserDataFromJsonString<Tuning>(R"({"speed":"fast","names":[]})"), std::exception);
    EXPECT_THROW((void)JsonUtils::ParserDataFromJsonString<Tuning>(R"({"names":[]})"), std::exception);
    EXPECT_THROW((void)JsonUtils::ParserDataFromJsonString<LeaderConfig>(R"({"Score":1.5})"), std::exception);
}

}  // namespace
