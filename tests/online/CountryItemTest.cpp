/*
 * Checks the country table, the flag found for a code and the card that shows both. A code leads
 * to a name at once, and to a flag that is looked for in a folder first and then at an HTTP
 * address; where neither has one, the game's own mark stands in. The fixtures build on one
 * another: Card makes a card in a world, FolderCard gives it a flag folder, AddressCard adds a
 * loopback server. Folder and address are settings of the CountryItem class and not of one card,
 * so the fixtures that change them undo the change in TearDown().
 */
#include <gtest/gtest.h>

#include "platform/render/ImageDecode.h"
#include "platform/render/SvgDecode.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "art/FlagMark.h"
#include "engine/Image.h"
#include "engine/Resources.h"
#include "engine/Text.h"
#include "leaderboard/data/CountryItem.h"
#include "platform/render/ImageDecode.h"
#include "platform/render/SvgDecode.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/Pictures.h"
#include "tests/support/TempDir.h"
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

// The names the table spells in its own way. Two tests read this list: one expects exactly these
// names, the other skips these codes and compares the rest with the iso-codes package. A table
// name that differs from the package therefore has to be listed here as well.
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
    // The stream iterators split on white space, so each literal of CODES but the last needs its
    // closing space. Without it the codes at a line break would fuse, as BZ and CA into "BZCA".
    std::vector<std::string> expected{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
    // Checks CODES itself, so that a lost or fused code is noticed before the table is compared
    // with it.
    ASSERT_EQ(expected.size(), 239u);
    std::vector<std::string> codes;
    for (const auto& [code, name] : CountryItem::COUTRY_CODES) {
        codes.push_back(code);
        EXPECT_FALSE(name.empty()) << code;
    }
    // Comparing whole vectors also catches a wrong order or a code listed twice.
    EXPECT_EQ(codes, expected);
}

TEST(CountryDirectory, OwnNamesWinAndUnknownCodesAreTheUnitedStates) {
    // Despite its name, ToCountryCode() takes a code and returns a country's name.
    for (const auto& [code, name] : OWN_NAMES) EXPECT_EQ(CountryItem::ToCountryCode(code), name) << code;
    // Codes are matched exactly: lowercase, a leading space or a third letter all lead to the
    // fallback, and so does a real code such as RS that the table lacks.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"DE", "Germany"},     {"FR", "France"},         {"de", "United States"},  {"RS", "United States"},
        {"", "United States"}, {"DEU", "United States"}, {" DE", "United States"}, {"XX", "United States"},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(CountryItem::ToCountryCode(code), name) << "'" << code << "'";
}

// What a player reads never names a country the code is not: the table's name, else one phrase.
TEST(CountryDirectory, TheNameShownIsTheTablesOrUnknown) {
    // ShownName() agrees with the table on each of its codes and differs from ToCountryCode() in
    // the fallback: for RS it gives this phrase, where the other answers "United States".
    const std::string unknown = CountryItem::UNKNOWN_COUNTRY;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"DE", "Germany"}, {"US", "United States"}, {"TP", "East Timor"}, {"QQ", unknown}, {"de", unknown},
        {"", unknown},     {"RS", unknown},         {"ME", unknown},      {"SS", unknown}, {"ZZ", unknown},
        {"DEU", unknown},  {" DE", unknown},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(CountryItem::ShownName(code), name) << "'" << code << "'";
    for (const auto& [code, name] : CountryItem::COUTRY_CODES) EXPECT_EQ(CountryItem::ShownName(code), name) << code;
    EXPECT_EQ(CountryItem::ToCountryCode("RS"), "United States") << "the directory's own answer stays";
}

TEST(CountryDirectory, OtherNamesAreThoseOfIsoCodes) {
    const std::string file = "/usr/share/iso-codes/json/iso_3166-1.json";
    std::ifstream in(file);
    // The list belongs to the machine's own packages, so its absence skips the test instead of
    // failing it.
    if (!in) GTEST_SKIP() << "iso-codes is not installed";
    const auto iso = nlohmann::json::parse(in);
    std::map<std::string, std::string> names;
    // An entry's common_name is preferred, and its name is used where it has none.
    for (const auto& entry : iso["3166-1"])
        names[entry["alpha_2"]] = entry.value("common_name", entry["name"].get<std::string>());
    for (const auto& [code, name] : CountryItem::COUTRY_CODES) {
        // Codes with a name of their own are left out. AN, TP and YU are among them, which are no
        // longer current codes and so need not be in the package.
        const bool own =
            std::any_of(OWN_NAMES.begin(), OWN_NAMES.end(), [&](const auto& p) { return p.first == code; });
        if (own) continue;
        // This has to stop the test, because names[code] on the next line would insert an empty
        // name for a missing code.
        ASSERT_TRUE(names.count(code)) << code;
        EXPECT_EQ(name, names[code]) << code;
    }
}

TEST(Flags, FlagsComeFromTheFlagPackageDrawnAtTheSizeShown) {
    // The package names its files in lowercase, while the code and the sprite's name are in
    // capitals: DE is read from de.svg and becomes "Flags/DE".
    ASSERT_TRUE(std::filesystem::exists(std::string(ORNAMO_FLAGS_DIR) + "/de.svg")) << "the flag package is missing";
    support::World world;
    engine::SpritePtr de = CountryItem::FlagFor("DE");
    ASSERT_TRUE(de);
    EXPECT_EQ(de->name, "Flags/DE");
    EXPECT_FLOAT_EQ(de->aspect, 4.0f / 3.0f);
    // Each size is drawn afresh: exactly as many pixels as asked, the bands' edges
    // crisp at every size (Germany: black over red over gold; R, G, B, A in memory order).
    for (const int height : {12, 45, 150, 600}) {
        SCOPED_TRACE(height);
        // generate() takes a height and derives the width from the sprite's aspect, so 45 rows are
        // 60 pixels wide.
        const engine::PixelData flag = de->generate(height);
        ASSERT_EQ(flag.height, height);
        ASSERT_EQ(flag.width, height * 4 / 3);
        ASSERT_EQ(flag.pixels.size(), static_cast<size_t>(flag.width) * flag.height);
        auto at = [&](int y) { return flag.pixels[static_cast<size_t>(y) * flag.width + flag.width / 2]; };
        // Each band is a third of the height, so these rows lie in the middle of the bands: 25, 75
        // and 125 of 150. All are taken from the middle column.
        const uint32_t top = at(height / 6), middle = at(height / 2), bottom = at(height * 5 / 6);
        EXPECT_LT(top & 0xff, 0x30u) << "black top band";
        // Red is the lowest byte of a pixel, green the next and alpha the highest. Red and gold
        // both have a strong red byte, so it is the green one that tells them apart.
        EXPECT_GT(middle & 0xff, 0xc0u) << "red middle band";
        EXPECT_LT((middle >> 8) & 0xff, 0x30u);
        EXPECT_GT((bottom >> 8) & 0xff, 0xb0u) << "gold bottom band";
        EXPECT_EQ(middle >> 24, 0xffu);
        if (height >= 150) {
            // Where black meets red, at most one row is a blend of the two.
            int blended = 0;
            // At 150 rows the edge is at row 50 and rows 47 to 53 are looked at. A row counts as
            // blended when its red lies between the limits used above for black and for red; a
            // small picture scaled up would give several such rows.
            for (int y = height / 3 - 3; y <= height / 3 + 3; ++y) {
                const uint32_t r = at(y) & 0xff;
                blended += r > 0x30 && r < 0xc0;
            }
            EXPECT_LE(blended, 1);
        }
    }
    // The picture is compared with itself and not with 5000, so this holds for whatever size the
    // limit gives, as long as the shape stays 4:3.
    EXPECT_EQ(de->generate(5000).height * 4 / 3, de->generate(5000).width) << "a huge size is drawn smaller";
    // Equal pointers mean that the sprite was kept and not made again, and the engine's resources
    // hand out the same one under its name.
    EXPECT_EQ(CountryItem::FlagFor("DE"), de) << "loaded once";
    EXPECT_EQ(engine::Resources::GetSprite("Flags/DE"), de);
}

TEST(Flags, TheSvgReaderRefusesWhatIsNoPicture) {
    const std::string square = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)"
                               R"(<rect width="10" height="10" fill="#00ff00"/></svg>)";
    // The drawing is square but 7 by 3 is asked for. RenderSvg() fills the size it is given
    // without keeping the shape, so a caller that wants the shape kept takes it from SvgAspect().
    const std::optional<engine::PixelData> ok = platform::RenderSvg(square, 7, 3);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->width, 7);
    EXPECT_EQ(ok->pixels[0], 0xff00ff00u) << "opaque green, stretched";
    EXPECT_EQ(platform::SvgAspect(square), 1.0f);
    // The last of these is well-formed SVG but has neither a size nor anything to draw.
    for (const std::string& bad : {std::string(), std::string("not svg"), std::string("<svg"),
                                  std::string(R"(<svg xmlns="http://www.w3.org/2000/svg"/>)")}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(platform::RenderSvg(bad, 8, 8));
        EXPECT_FALSE(platform::SvgAspect(bad));
    }
    // Sizes are refused as well: 0 on one side, or one pixel more than MAX_DECODED_SIDE.
    EXPECT_FALSE(platform::RenderSvg(square, 0, 8));
    EXPECT_FALSE(platform::RenderSvg(square, 8, platform::MAX_DECODED_SIDE + 1));
}

TEST(Flags, OnlyTwoCapitalsNameAFlag) {
    support::World world;
    // TP and YU have the right form but no flag. The rest fail on their form, which also keeps
    // "../de" and "/e" from being used as paths. The last one arrives as "D", because a C string
    // ends at its first zero byte.
    for (const char* code : {"TP", "YU", "de", "D", "DEU", "../de", "/e", "", "D\0"})
        EXPECT_EQ(CountryItem::FlagFor(code), nullptr) << code;
}

TEST(Flags, ThePackagesPlaceholderIsNoFlag) {
    ASSERT_TRUE(std::filesystem::exists(std::string(ORNAMO_FLAGS_DIR) + "/zz.svg")) << "the flag package changed";
    support::World world;
    EXPECT_EQ(CountryItem::FlagFor("ZZ"), nullptr) << "its empty grid would be a second look of no flag";
    // WhenFlag() takes one callback for a flag and one for its absence. No frame runs before the
    // check, so the second must have been called within the call itself.
    bool missing = false;
    CountryItem::WhenFlag(
        "ZZ", [](const engine::SpritePtr&) { ADD_FAILURE() << "shown"; }, [&] { missing = true; });
    EXPECT_TRUE(missing);
    ASSERT_NE(CountryItem::FlagFor("RS"), nullptr) << "a real code the table lacks keeps its own flag";
}

// The one look of no flag: the game's own mark, a 4:3 card like the flags it stands among,
// opaque in its middle and clear at its rounded corners, with a light question mark on it.
TEST(Flags, TheMarkOfNoFlagIsTheGamesOwn) {
    support::World world;
    const engine::SpritePtr mark = CountryItem::UnknownFlag();
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->name, art::FLAG_MARK);
    EXPECT_FLOAT_EQ(mark->aspect, 4.0f / 3.0f);
    EXPECT_EQ(CountryItem::UnknownFlag(), mark) << "one picture";
    // The mark is registered under its name like the flags, so looking it up gives the same
    // object.
    EXPECT_EQ(engine::Resources::GetSprite(art::FLAG_MARK), mark);
    for (const int height : {12, 30, 90}) {
        SCOPED_TRACE(height);
        const engine::PixelData px = mark->generate(height);
        ASSERT_EQ(px.height, height);
        // Adding 1 before the division rounds to the nearest width: 11 rows would give 45 / 3 = 15
        // and not 14. The heights used here divide evenly, 30 rows giving 40.
        ASSERT_EQ(px.width, (height * 4 + 1) / 3);
        auto at = [&](int x, int y) { return px.pixels[static_cast<size_t>(y) * px.width + x]; };
        if (height >= 30) {
            EXPECT_LT(at(0, 0) >> 24, 0x40u) << "a rounded corner";
        }
        EXPECT_EQ(at(px.width / 5, px.height / 2) >> 24, 0xffu) << "opaque";
        // The dot of the question mark, in the middle of its lower part, is lighter than the card.
        const uint32_t card = at(px.width / 5, px.height / 2) & 0xff, dot = at(px.width / 2, px.height * 77 / 100) & 0xff;
        // Only the red bytes are compared. At 90 rows the picture is 120 wide, so the dot is read
        // at (60, 69) and the plain card at (24, 45).
        EXPECT_GT(dot, card + 0x40) << "the question mark shows";
    }
}

// A card with an image and a text as its children, as the tests below need it.
class Card : public ::testing::Test {
protected:
    support::World world;
    CountryItem* card = nullptr;
    engine::Image* image = nullptr;
    engine::Text* text = nullptr;
    // The image starts out with this sprite, so a test can tell a picture the card has set from
    // one it never touched.
    engine::SpritePtr templ = std::make_shared<engine::Sprite>(engine::Sprite{"template", 1.0f, {}});
    void SetUp() override {
        engine::Object* o = world->CreateObject("card");
        card = o->AddComponent<CountryItem>();
        image = world->CreateObject("flag", o)->AddComponent<engine::Image>();
        text = world->CreateObject("name", o)->AddComponent<engine::Text>();
        image->sprite = templ;
        // The card reaches its parts only through these two pointers, so a test can clear one to
        // get a card without that part.
        card->imageCountry = image;
        card->textCountry = text;
    }
};

TEST_F(Card, ShowsTheNameAndTheFlag) {
    // Checked first so that a missing package is reported as such and does not look like a fault
    // of the card.
    ASSERT_TRUE(std::filesystem::exists(std::string(ORNAMO_FLAGS_DIR) + "/fr.svg")) << "the flag package is missing";
    card->UpdateCountry("FR");
    EXPECT_EQ(text->text, "France");
    ASSERT_TRUE(image->sprite);
    EXPECT_EQ(image->sprite->name, "Flags/FR");
}

// Every code through the card: the name a player reads and the look of its flag.
TEST_F(Card, EveryCodeShowsItsNameAndItsFlagOrTheMark) {
    ASSERT_TRUE(std::filesystem::exists(std::string(ORNAMO_FLAGS_DIR) + "/rs.svg")) << "the flag package is missing";
    const std::string unknown = CountryItem::UNKNOWN_COUNTRY;
    struct Case {
        const char* code;
        std::string name;
        const char* look;  // "flag" or "mark"
    } const cases[] = {
        {"DE", "Germany", "flag"},       // known, with a flag
        {"TP", "East Timor", "mark"},    // known, without a flag
        {"QQ", unknown, "mark"},         // no country's code
        {"de", unknown, "mark"},         // lowercase
        {"", unknown, "mark"},           // absent
        {"RS", unknown, "flag"},         // a real code the table lacks: its own flag
        {"ZZ", unknown, "mark"},         // the flag package's placeholder
        {"FR", "France", "flag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        card->UpdateCountry(c.code);
        EXPECT_EQ(text->text, c.name);
        ASSERT_TRUE(image->sprite);
        EXPECT_TRUE(image->Enabled());
        // LookOf() answers "flag" or "mark", and null while the image is hidden and waiting for
        // its flag.
        EXPECT_STREQ(CountryItem::LookOf(image), c.look);
        // A flag is recognised by its name, the mark by being the one shared sprite.
        if (std::string(c.look) == "flag")
            EXPECT_EQ(image->sprite->name, std::string("Flags/") + c.code);
        else
            EXPECT_EQ(image->sprite, CountryItem::UnknownFlag());
    }
}

// A champion with a flag, then one without: the card never keeps the first one's flag.
TEST_F(Card, TheFlagBeforeNeverStays) {
    card->UpdateCountry("DE");
    ASSERT_STREQ(CountryItem::LookOf(image), "flag");
    card->UpdateCountry("TP");
    EXPECT_EQ(image->sprite, CountryItem::UnknownFlag());
    // IT puts a real flag back, so that the unknown QQ is tested against one too; TP above is a
    // known country without a flag.
    card->UpdateCountry("IT");
    card->UpdateCountry("QQ");
    EXPECT_EQ(text->text, CountryItem::UNKNOWN_COUNTRY);
    EXPECT_EQ(image->sprite, CountryItem::UnknownFlag());
}

TEST_F(Card, ACardUpdatesOnlyWhatItHas) {
    card->textCountry = nullptr;
    card->UpdateCountry("TP");
    EXPECT_EQ(text->text, "");
    EXPECT_EQ(image->sprite, CountryItem::UnknownFlag());
    card->textCountry = text;
    card->imageCountry = nullptr;
    card->UpdateCountry("IT");
    EXPECT_EQ(text->text, "Italy");
    // The image still holds the mark from TP, so an update that reached it would have left Italy's
    // flag here.
    EXPECT_EQ(image->sprite, CountryItem::UnknownFlag()) << "no longer the card's image";
}

// A card whose flag folder is a folder of the test's own; the build's comes back after.
// The codes are made up (no other test draws them), since a drawn flag stays registered.
class FolderCard : public Card {
protected:
    support::TempDir dir{"ornamo-flags"};
    void SetUp() override {
        // The base builds the card first; only the place where its flags are looked for changes.
        Card::SetUp();
        CountryItem::SetFlagFolder(dir.Path().string());
    }
    // The setting outlives the test, and without this later tests in the same process would look
    // for their flags in the temporary folder.
    void TearDown() override { CountryItem::SetFlagFolder(ORNAMO_FLAGS_DIR); }
};

TEST_F(FolderCard, AFolderWithOnlyAPngFlagShowsIt) {
    // The colour is given as R, G, B, A from the highest byte down, while a decoded pixel has red
    // in the lowest byte. So 0x11aa33ff is expected back as 0xff33aa11.
    dir.Write("xa.png", support::EncodePicture(12, 9, false, 0x11aa33ffu));
    card->UpdateCountry("XA");
    ASSERT_TRUE(image->sprite);
    EXPECT_NE(image->sprite, templ);
    EXPECT_EQ(image->sprite->name, "Flags/XA");
    EXPECT_FLOAT_EQ(image->sprite->aspect, 12.0f / 9.0f);
    // Its own pixels whatever the size asked; the renderer scales them.
    for (const int height : {9, 30, 120}) {
        const engine::PixelData pixels = image->sprite->generate(height);
        ASSERT_EQ(pixels.width, 12);
        ASSERT_EQ(pixels.height, 9);
        ASSERT_EQ(pixels.pixels.size(), 12u * 9u);
        EXPECT_EQ(pixels.pixels[50], 0xff33aa11u) << "R, G, B, A in memory order";
    }
    EXPECT_EQ(CountryItem::FlagFor("XA"), image->sprite) << "decoded once";
}

TEST_F(FolderCard, TheVectorPictureWinsOverThePng) {
    dir.Write("xb.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)"
                        R"(<rect width="10" height="10" fill="#00ff00"/></svg>)");
    dir.Write("xb.png", support::EncodePicture(12, 9, false, 0xff0000ffu));
    card->UpdateCountry("XB");
    ASSERT_TRUE(image->sprite);
    // The two files differ in shape, 1:1 against 12:9, so the aspect alone tells which one was
    // read.
    EXPECT_FLOAT_EQ(image->sprite->aspect, 1.0f);
    const engine::PixelData pixels = image->sprite->generate(20);
    EXPECT_EQ(pixels.width, 20) << "drawn at the size asked";
    ASSERT_FALSE(pixels.pixels.empty());
    EXPECT_EQ(pixels.pixels[0], 0xff00ff00u);
}

TEST_F(FolderCard, AFlagThatCannotBeReadShowsNoneAndIsLoggedOnce) {
    // A readable picture: cut in half it makes one of the broken files, and whole it shows that XJ
    // fails only through its file name.
    const std::string good = support::EncodePicture(12, 9);
    struct Case {
        const char* code;
        const char* file;   // nullptr: none
        std::string bytes;
        bool logged;
    };
    // XE is one pixel wider than MAX_DECODED_SIDE, and XK is one byte longer than 4 << 20 =
    // 4194304 bytes. XI and XJ count as having no file, which is ordinary and not worth a warning.
    // XJ needs a file system that tells capitals from small letters.
    const std::vector<Case> cases = {
        {"XC", "xc.png", "not a picture", true},
        {"XD", "xd.png", good.substr(0, good.size() / 2), true},
        {"XE", "xe.png", support::EncodePicture(platform::MAX_DECODED_SIDE + 1, 4), true},
        {"XF", "xf.png", "", true},
        {"XG", "xg.svg", "<svg", true},
        {"XH", "xh.svg", R"(<svg xmlns="http://www.w3.org/2000/svg"/>)", true},
        {"XK", "xk.png", std::string((4 << 20) + 1, 'x'), true},
        {"XI", nullptr, "", false},
        {"XJ", "XJ.png", good, false},  // only the lowercase name is the code's file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        if (c.file) dir.Write(c.file, c.bytes);
        // Starts before the first request for the code, so a warning given while the card updates
        // is captured too.
        support::LogCapture log;
        card->UpdateCountry(c.code);
        EXPECT_EQ(image->sprite, CountryItem::UnknownFlag()) << "the mark of no flag";
        // The second request for the same code after the card's own. The single warning below
        // shows that the failure is remembered and the file not tried again.
        EXPECT_EQ(CountryItem::FlagFor(c.code), nullptr);
        const std::vector<std::string> warnings = log.Texts(engine::LogLevel::Warning);
        if (c.logged) {
            ASSERT_EQ(warnings.size(), 1u) << "once, however often it is asked for";
            EXPECT_NE(warnings[0].find(c.code), std::string::npos) << warnings[0];
        } else {
            EXPECT_TRUE(warnings.empty());
        }
    }
    // A picture that arrives later is found once the folder is given again.
    dir.Write("xc.png", good);
    EXPECT_EQ(CountryItem::FlagFor("XC"), nullptr) << "looked for once";
    // Giving the folder again, even the same one, makes CountryItem forget the codes it found no
    // flag for.
    CountryItem::SetFlagFolder(dir.Path().string());
    EXPECT_NE(CountryItem::FlagFor("XC"), nullptr);
}

// A card whose folder holds no flags, and whose flags come over HTTP from a flag address on
// loopback, as the browser's page fetches the files beside it.
class AddressCard : public FolderCard {
protected:
    // The server's handler and the test run on different threads, so each use of the list below
    // takes this lock.
    std::mutex mutex;
    std::vector<std::string> asked;  // the paths asked for, in order
    int Asked(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<int>(std::count(asked.begin(), asked.end(), path));
    }
    // Frames until `done`, with a limit only a hang reaches (a frame waits for the answers).
    template <class Done>
    bool FramesUntil(Done done) {
        for (int i = 0; i < 300; ++i) {
            if (done()) return true;
            world.Frames(1);
        }
        // Asked once more, because the last frame may have been the one that fulfilled it.
        return done();
    }
    // Declared after the mutex and the list its handler uses. Members are destroyed in reverse
    // order, so the server goes first and no request can reach a list that is gone.
    support::LoopbackServer server{[this](httplib::Server& s) {
        // Four codes get a picture, xp gets a successful answer whose bytes are no picture, and
        // any other name gets a 404.
        s.Get(R"(/flags/([a-z]+)\.png)", [this](const httplib::Request& req, httplib::Response& res) {
            {
                // Recorded before the answer is chosen, so requests that end in a 404 are counted
                // as well.
                std::lock_guard<std::mutex> lock(mutex);
                asked.push_back(req.path);
            }
            static const std::set<std::string> pictures = {"xm", "xr", "xs", "xu"};
            const std::string code = req.matches[1];
            if (pictures.count(code)) {
                res.set_content(support::EncodePicture(12, 9, false, 0x2244aaffu), "image/png");
            } else if (code == "xp") {
                res.set_content("not a picture", "image/png");
            } else {
                res.status = 404;
            }
        });
    }};
    void SetUp() override {
        FolderCard::SetUp();
        CountryItem::SetFlagAddress(server.Url("/flags/"));
    }
    void TearDown() override {
        // Cleared while the server still runs, since the members are destroyed only after
        // TearDown().
        CountryItem::SetFlagAddress("");
        FolderCard::TearDown();
    }
};

TEST_F(AddressCard, AFlagTheFolderLacksComesFromTheAddress) {
    card->UpdateCountry("XM");
    EXPECT_EQ(text->text, CountryItem::UNKNOWN_COUNTRY) << "the name at once";
    EXPECT_FALSE(image->Enabled()) << "the flag only once it has arrived, nothing before it";
    EXPECT_EQ(CountryItem::LookOf(image), nullptr);
    // This wait works only because UpdateCountry() took the template sprite away. Had it stayed,
    // the condition would hold at once and the name check below would fail.
    ASSERT_TRUE(FramesUntil([&] { return image->sprite != nullptr; }));
    EXPECT_TRUE(image->Enabled());
    ASSERT_TRUE(image->sprite);
    EXPECT_EQ(image->sprite->name, "Flags/XM");
    EXPECT_FLOAT_EQ(image->sprite->aspect, 12.0f / 9.0f);
    const engine::PixelData pixels = image->sprite->generate(30);
    // A fetched PNG keeps its own 12 by 9 pixels although 30 rows were asked for, as one from the
    // folder does.
    ASSERT_EQ(pixels.pixels.size(), 12u * 9u);
    // The colour the server sent, 0x2244aaff, with its bytes in the reverse order.
    EXPECT_EQ(pixels.pixels[50], 0xffaa4422u);
    EXPECT_EQ(CountryItem::FlagFor("XM"), image->sprite) << "kept once it came";
    EXPECT_EQ(Asked("/flags/xm.png"), 1);
}

TEST_F(AddressCard, ManyWaitingForOneFlagMakeOneRequest) {
    int shown = 0;
    engine::SpritePtr first;
    // All three ask before any frame runs, so they wait together. Each must be called once the
    // single answer is in, and with the same sprite.
    for (int i = 0; i < 3; ++i)
        CountryItem::WhenFlag("XR", [&](const engine::SpritePtr& flag) {
            ++shown;
            if (!first) first = flag;
            EXPECT_EQ(flag, first);
        });
    ASSERT_TRUE(FramesUntil([&] { return shown == 3; }));
    EXPECT_EQ(Asked("/flags/xr.png"), 1);
    // The flag is known by now, so the callback has to run inside this call.
    CountryItem::WhenFlag("XR", [&](const engine::SpritePtr& flag) {
        ++shown;
        EXPECT_EQ(flag, first);
    });
    EXPECT_EQ(shown, 4) << "at once, without a request";
    EXPECT_EQ(Asked("/flags/xr.png"), 1);
}

TEST_F(AddressCard, AFlagThatCannotBeHadIsLoggedOnceAndAskedForOnce) {
    // Two ways to fail: the server answers XN with a 404, and XP with bytes that cannot be
    // decoded.
    for (const char* code : {"XN", "XP"}) {
        SCOPED_TRACE(code);
        // Builds the lowercase path the server records: 'X' - 'A' + 'a' is 'x', so XN becomes
        // "/flags/xn.png".
        const std::string path = std::string("/flags/") + static_cast<char>(code[0] - 'A' + 'a') +
                                 static_cast<char>(code[1] - 'A' + 'a') + ".png";
        support::LogCapture log;
        bool called = false;
        card->UpdateCountry(code);
        EXPECT_FALSE(image->Enabled()) << "nothing while the flag is asked for";
        // The request alone is not enough to wait for, since the server records it before its
        // answer has reached the game. The warning shows that the failure was taken in.
        ASSERT_TRUE(FramesUntil([&] { return Asked(path) == 1 && !log.Texts(engine::LogLevel::Warning).empty(); }));
        world.Frames(2);
        EXPECT_EQ(image->sprite, CountryItem::UnknownFlag()) << "the mark once the address has none";
        EXPECT_TRUE(image->Enabled());
        card->UpdateCountry(code);
        EXPECT_EQ(image->sprite, CountryItem::UnknownFlag()) << "at once, the address asked once";
        int missing = 0;
        // Another request after the failure is known. The missing callback runs within the call,
        // and the frames that follow must neither repeat it nor bring a flag.
        CountryItem::WhenFlag(code, [&](const engine::SpritePtr&) { called = true; }, [&] { ++missing; });
        EXPECT_EQ(missing, 1);
        world.Frames(2);
        EXPECT_FALSE(called);
        EXPECT_EQ(missing, 1);
        EXPECT_EQ(Asked(path), 1);
        const std::vector<std::string> warnings = log.Texts(engine::LogLevel::Warning);
        // The code was asked for three times in this pass, twice by the card and once directly,
        // yet it is logged once.
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(code), std::string::npos) << warnings[0];
    }
}

TEST_F(AddressCard, OnlyTheLatestFlagAskedForShows) {
    card->UpdateCountry("XS");
    card->UpdateCountry("XT");  // none there
    ASSERT_TRUE(FramesUntil([&] { return Asked("/flags/xs.png") == 1 && Asked("/flags/xt.png") == 1; }));
    // Makes sure that the flag of XS really arrived; otherwise the mark below would prove nothing
    // about a late answer.
    ASSERT_TRUE(FramesUntil([&] { return CountryItem::FlagFor("XS") != nullptr; }));
    ASSERT_TRUE(FramesUntil([&] { return image->sprite != nullptr; }));
    // Gives the answer for XS further frames in which it could wrongly replace the mark.
    world.Frames(2);
    EXPECT_EQ(image->sprite, CountryItem::UnknownFlag()) << "the earlier flag arrived after the later was asked for";
}

TEST_F(AddressCard, TheFolderComesFirstAndBadCodesAreNeverAsked) {
    // The server has a picture for xu too, but one of 12 by 9. The folder's 6 by 4 gives an aspect
    // of 1.5, which tells the two apart.
    dir.Write("xu.png", support::EncodePicture(6, 4, false, 0x11aa33ffu));
    card->UpdateCountry("XU");
    ASSERT_TRUE(image->sprite);
    EXPECT_FLOAT_EQ(image->sprite->aspect, 6.0f / 4.0f) << "the folder's, at once";
    // A lowercase code, one and three letters, and characters of a path: none may become part of
    // an address.
    for (const char* code : {"xv", "X", "XVV", "../", "X/"}) CountryItem::WhenFlag(code, [](const engine::SpritePtr&) {});
    // A request made by mistake gets time to reach the server before the list is read.
    world.Frames(3);
    std::lock_guard<std::mutex> lock(mutex);
    // The list has to be empty for XU as well, whose flag the folder already had.
    EXPECT_TRUE(asked.empty()) << asked.size();
}

}  // namespace
