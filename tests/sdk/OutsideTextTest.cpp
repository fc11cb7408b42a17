/*
 * Feeds tables of raw UTF-8 strings to the text cleaners and compares the results byte for byte.
 * The first table sends each input through the screen, row, record and log paths, which have to
 * agree on what is removed. The second looks only at record names, where the limit is counted in
 * UTF-16 units and a cut has to fall between whole visible characters.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/Log.h"
#include "leaderboard/data/LeaderConfig.h"
#include "sdk/TextSafety.h"

// Names from outside on screen, in records and in the log: the controls that could hide or
// turn text around go, the letters of every script stay, and a name is cut to what the
// database's rules take without splitting what the eye reads as one character.
namespace {

// Repeats a piece of several bytes, which the string constructor cannot do as it repeats a single
// char. A count of zero gives an empty string.
std::string Times(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

// Three bytes in UTF-8 but one UTF-16 unit, so a cut name has 63 units left for its own text.
const std::string ELLIPSIS = "\xE2\x80\xA6";

TEST(OutsideText, ControlsThatHideOrTurnTextAreCleanedAndLettersStay) {
    // Controls that separate text, such as a line break, become a space, while those that only
    // turn direction vanish without one. Some literals are written in two pieces because a hex
    // escape takes in every hex digit after it: \x9B followed directly by 31m would be read as one
    // longer escape.
    struct Case {
        const char* name;
        std::string in;
        std::string shown;  // on screen and in a record
        std::string logged;
    } const cases[] = {
        {"next line (C1)", "Ada\xC2\x85Lovelace", "Ada Lovelace", "Ada Lovelace"},
        {"control sequence introducer (C1)", "x\xC2\x9B" "31m", "x 31m", "x 31m"},
        {"right-to-left override", "evil\xE2\x80\xAEgnp.exe", "evilgnp.exe", "evilgnp.exe"},
        {"left-to-right embedding and pop", "\xE2\x80\xAA" "a\xE2\x80\xAC", "a", "a"},
        {"isolates", "\xE2\x81\xA6" "a\xE2\x81\xA7" "b\xE2\x81\xA8" "c\xE2\x81\xA9", "abc", "abc"},
        {"Hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",
         "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
        {"Arabic with a right-to-left mark", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85\xE2\x80\x8F",
         "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85\xE2\x80\x8F", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85\xE2\x80\x8F"},
        {"a line break", "a\nb", "a b", "a b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sdk::SanitizeText(c.in), c.shown);
        // No input here comes near 40 characters, so this shows the cleaning alone, without a cut.
        EXPECT_EQ(sdk::CutText(c.in, 40), c.shown) << "as a row shows it";
        EXPECT_EQ(LeaderConfig::FitName(c.in), c.shown) << "as a record carries it";
        // The log has its own expected column because it goes through its own function, though the
        // two columns agree in every case here.
        EXPECT_EQ(engine::Log::Outside(c.in), c.logged);
    }
}

TEST(OutsideText, RecordNamesAreCutToSixtyFourUtf16UnitsBetweenClusters) {
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 8 units
    const std::string flag = "\xF0\x9F\x87\xB8\xF0\x9F\x87\xAA";                                            // 4 units
    const std::string waving = "\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD";  // a hand and its skin tone: 4 units
    const std::string accented = "e\xCC\x81";                      // e and a combining acute: 2 units
    const std::string han = "\xE6\xBC\xA2";                         // 1 unit
    const std::string grin = "\xF0\x9F\x98\x80";                    // 2 units
    // A name of up to 64 units stays whole; a longer one keeps the whole clusters that fit in 63
    // and gains the ellipsis. Nine families are 72 units: seven make 56, and an eighth would make
    // 64 with no room for the ellipsis, so the result has 57. Forty accented letters are 80 units
    // and keep 31, which is 62 and the ellipsis. Spaces left at the end by a cut are dropped, so
    // 60 letters and three spaces end right after the letters.
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } const cases[] = {
        {"64 ASCII letters", std::string(64, 'a'), std::string(64, 'a')},
        {"65 ASCII letters", std::string(65, 'a'), std::string(63, 'a') + ELLIPSIS},
        {"64 CJK characters", Times(han, 64), Times(han, 64)},
        {"70 CJK characters", Times(han, 70), Times(han, 63) + ELLIPSIS},
        {"32 emoji are 64 units", Times(grin, 32), Times(grin, 32)},
        {"40 emoji", Times(grin, 40), Times(grin, 31) + ELLIPSIS},
        {"an emoji after 62 letters", std::string(62, 'a') + grin + "b", std::string(62, 'a') + ELLIPSIS},
        {"families joined by ZWJ", Times(family, 9), Times(family, 7) + ELLIPSIS},
        {"flags", Times(flag, 20), Times(flag, 15) + ELLIPSIS},
        {"emoji with a modifier", "a" + Times(waving, 20), "a" + Times(waving, 15) + ELLIPSIS},
        {"combining marks", Times(accented, 40), Times(accented, 31) + ELLIPSIS},
        {"a mark that would fall past the cut", std::string(62, 'a') + accented + "z",
         std::string(62, 'a') + ELLIPSIS},
        {"space before the cut", std::string(60, 'a') + "   " + grin + grin, std::string(60, 'a') + ELLIPSIS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fitted = LeaderConfig::FitName(c.in);
        EXPECT_EQ(fitted, c.out);
        EXPECT_LE(sdk::CountUtf16(fitted), LeaderConfig::MAX_NAME_UNITS);
        // Fitting twice must change nothing, or a name that was stored and fitted again would go
        // on shrinking.
        EXPECT_EQ(LeaderConfig::FitName(fitted), fitted) << "a fitted name stays as it is";
    }
}

}  // namespace
