#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Image.h"
#include "engine/Resources.h"
#include "engine/Text.h"
#include "online/CountryItem.h"
#include "tests/support/World.h"

namespace {

// The codes of the card, in their order: ISO 3166-1 with AN, TP and YU, without 13 newer ones.
const char* const CODES =
    "AD AE AF AG AI AL AM AN AO AQ AR AS AT AU AW AZ BA BB BD BE BF BG BH BI BJ BM BN BO BR BS BT BV BW BY BZ "
    "CA CC CD CF CG CH CI CK CL CM CN CO CR CU CV CX CY CZ DE DJ DK DM DO DZ EC EE EG EH ER ES ET FI FJ FK FM "
    "FO FR GA GB GD GE GF GH GI GL GM GN GP GQ GR GS GT GU GW GY HK HM HN HR HT HU ID IE IL IN IO IQ IR IS IT "
    "JM JO JP KE KG KH KI KM KN KP KR KW KY KZ LA LB LC LI LK LR LS LT LU LV LY MA MC MD MG MH MK ML MM MN MO "
    "MP MQ MR MS MT MU MV MW MX MY MZ NA NC NE NF NG NI NL NO NP NR NU NZ OM PA PE PF PG PH PK PL PM PN PR PS "
    "PT PW PY QA RE RO RU RW SA SB SC SD SE SG SH SI SJ SK SL SM SN SO SR ST SV SY SZ TC TD TF TG TH TJ TK TM "
    "TN TO TP TR TT TV TW TZ UA UG UM US UY UZ VA VC VE VG VI VN VU WF WS YE YT YU ZA ZM ZW";

const std::vector<std::pair<std::string, std::string>> OWN_NAMES = {
    {"AN", "Netherlands Antilles"},
    {"BN", "Brunei"},
    {"BO", "Bolivia"},
    {"CC", "Cocos (Keeling) Islands"},
    {"CD", "Congo, The Democratic Republic of the"},
    {"CG", "Congo"},
    {"CV", "Cape Verde"},
    {"CZ", "Czech Republic"},
    {"FJ", "Fiji Islands"},
    {"FM", "Micronesia, Federated States of"},
    {"GB", "United Kingdom"},
    {"IR", "Iran"},
    {"KP", "North Korea"},
    {"KR", "South Korea"},
    {"KZ", "Kazakstan"},
    {"LA", "Laos"},
    {"LY", "Libyan Arab Jamahiriya"},
    {"MD", "Moldova"},
    {"MK", "Macedonia"},
    {"MO", "Macao"},
    {"PS", "Palestine"},
    {"RU", "Russian Federation"},
    {"SY", "Syria"},
    {"SZ", "Swaziland"},
    {"TF", "French Southern territories"},
    {"TP", "East Timor"},
    {"TW", "Taiwan"},
    {"TZ", "Tanzania"},
    {"UM", "United States Minor Outlying Islands"},
    {"US", "United States"},
    {"VA", "Holy See (Vatican City State)"},
    {"VG", "Virgin Islands, British"},
    {"VI", "Virgin Islands, U.S."},
    {"VN", "Vietnam"},
    {"YU", "Yugoslavia"},
};

TEST(CountryDirectory, HoldsTheCodesOfTheCardInOrder) {
    std::istringstream in(CODES);
    std::vector<std::string> expected{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
    ASSERT_EQ(expected.size(), 239u);
    std::vector<std::string> codes;
    for (const auto& [code, name] : CountryItem::COUTRY_CODES) {
        codes.push_back(code);
        EXPECT_FALSE(name.empty()) << code;
    }
    EXPECT_EQ(codes, expected);
}

TEST(CountryDirectory, OwnNamesWinAndUnknownCodesAreTheUnitedStates) {
    for (const auto& [code, name] : OWN_NAMES) EXPECT_EQ(CountryItem::ToCountryCode(code), name) << code;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"DE", "Germany"},     {"FR", "France"},         {"de", "United States"},  {"RS", "United States"},
        {"", "United States"}, {"DEU", "United States"}, {" DE", "United States"}, {"XX", "United States"},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(CountryItem::ToCountryCode(code), name) << "'" << code << "'";
}

TEST(CountryDirectory, OtherNamesAreThoseOfIsoCodes) {
    const std::string file = "/usr/share/iso-codes/json/iso_3166-1.json";
    std::ifstream in(file);
    if (!in) GTEST_SKIP() << "iso-codes is not installed";
    const auto iso = nlohmann::json::parse(in);
    std::map<std::string, std::string> names;
    for (const auto& entry : iso["3166-1"])
        names[entry["alpha_2"]] = entry.value("common_name", entry["name"].get<std::string>());
    for (const auto& [code, name] : CountryItem::COUTRY_CODES) {
        const bool own =
            std::any_of(OWN_NAMES.begin(), OWN_NAMES.end(), [&](const auto& p) { return p.first == code; });
        if (own) continue;
        ASSERT_TRUE(names.count(code)) << code;
        EXPECT_EQ(name, names[code]) << code;
    }
}

TEST(Flags, FlagsComeFromTheFlagPackage) {
    if (!std::filesystem::exists(std::string(ORNAMO_FLAGS_DIR) + "/de.png")) GTEST_SKIP() << "no flag pictures";
    support::World world;
    engine::SpritePtr de = CountryItem::FlagFor("DE");
    ASSERT_TRUE(de);
    EXPECT_EQ(de->name, "Flags/DE");
    EXPECT_FLOAT_EQ(de->aspect, 16.0f / 11.0f);
    const engine::PixelData small = de->generate(11);
    EXPECT_EQ(small.width, 16);
    EXPECT_EQ(small.height, 11);
    // Germany: black over red over gold (R, G, B, A in memory order).
    const uint32_t top = small.pixels[16 * 0 + 8], middle = small.pixels[16 * 5 + 8];
    EXPECT_LT(top & 0xff, 0x60u) << "dark top band";
    EXPECT_GT(middle & 0xff, 0xc0u) << "red middle band";
    EXPECT_LT((middle >> 8) & 0xff, 0x60u);
    EXPECT_EQ(middle >> 24, 0xffu);
    const engine::PixelData big = de->generate(44);
    EXPECT_EQ(big.width, 64);
    EXPECT_EQ(big.pixels[0], small.pixels[0]) << "blown up pixel for pixel";
    EXPECT_EQ(CountryItem::FlagFor("DE"), de) << "loaded once";
    EXPECT_EQ(engine::Resources::GetSprite("Flags/DE"), de);
}

TEST(Flags, OnlyTwoCapitalsNameAFlag) {
    support::World world;
    for (const char* code : {"TP", "YU", "de", "D", "DEU", "../de", "/e", "", "D\0"})
        EXPECT_EQ(CountryItem::FlagFor(code), nullptr) << code;
}

class Card : public ::testing::Test {
protected:
    support::World world;
    CountryItem* card = nullptr;
    engine::Image* image = nullptr;
    engine::Text* text = nullptr;
    engine::SpritePtr templ = std::make_shared<engine::Sprite>(engine::Sprite{"template", 1.0f, {}});
    void SetUp() override {
        engine::Object* o = world->CreateObject("card");
        card = o->AddComponent<CountryItem>();
        image = world->CreateObject("flag", o)->AddComponent<engine::Image>();
        text = world->CreateObject("name", o)->AddComponent<engine::Text>();
        image->sprite = templ;
        card->imageCountry = image;
        card->textCountry = text;
    }
};

TEST_F(Card, ShowsTheNameAndTheFlag) {
    if (!std::filesystem::exists(std::string(ORNAMO_FLAGS_DIR) + "/fr.png")) GTEST_SKIP() << "no flag pictures";
    card->UpdateCountry("FR");
    EXPECT_EQ(text->text, "France");
    ASSERT_TRUE(image->sprite);
    EXPECT_EQ(image->sprite->name, "Flags/FR");
}

TEST_F(Card, ACodeWithoutAPictureKeepsTheImage) {
    card->UpdateCountry("TP");
    EXPECT_EQ(text->text, "East Timor");
    EXPECT_EQ(image->sprite, templ);
    card->UpdateCountry("zz");
    EXPECT_EQ(text->text, "United States");
    EXPECT_EQ(image->sprite, templ);
}

TEST_F(Card, ACardUpdatesOnlyWhatItHas) {
    card->textCountry = nullptr;
    card->UpdateCountry("TP");
    EXPECT_EQ(text->text, "");
    card->textCountry = text;
    card->imageCountry = nullptr;
    card->UpdateCountry("IT");
    EXPECT_EQ(text->text, "Italy");
    EXPECT_EQ(image->sprite, templ);
}

}  // namespace
