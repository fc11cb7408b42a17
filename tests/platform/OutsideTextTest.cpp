// Names in every script: the clusters a name is cut between, the system's
// fonts drawing what the game's face lacks (not as boxes), and the cut by the
// drawn width.
#include <SDL.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Text.h"
#include "platform/render/Fonts.h"
#include "platform/render/OutsideText.h"
#include "platform/render/Renderer.h"
#include "platform/render/TextClusters.h"
#include "tests/support/World.h"

namespace {

using platform::text::ClusterBounds;
using platform::text::ELLIPSIS;

// Turns the byte offsets from ClusterBounds into the pieces between them. The offsets include the
// start and the end of the text, so "Ada" gives 0, 1, 2, 3 and three pieces. Writing the condition
// as `i + 1 < size` keeps an empty list from wrapping around below zero.
std::vector<std::string> Clusters(const std::string& text) {
    std::vector<size_t> bounds;
    ClusterBounds(text, bounds);
    std::vector<std::string> out;
    for (size_t i = 0; i + 1 < bounds.size(); ++i) out.push_back(text.substr(bounds[i], bounds[i + 1] - bounds[i]));
    return out;
}

TEST(TextClustersTest, ClustersKeepMarksSequencesAndFlagsWhole) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> clusters;
    };
    const std::vector<Case> cases{
        {"latin", "Ada", {"A", "d", "a"}},
        {"composed accent", "Jos\xC3\xA9", {"J", "o", "s", "\xC3\xA9"}},
        {"combining accent", "e\xCC\x81" "a", {"e\xCC\x81", "a"}},
        {"stacked marks", "a\xCC\x81\xCC\xA3" "b", {"a\xCC\x81\xCC\xA3", "b"}},
        {"cjk", "\xE7\x8E\x8B\xE8\x8A\xB3", {"\xE7\x8E\x8B", "\xE8\x8A\xB3"}},
        // ส วั ส ดี
        {"thai", "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5",
         {"\xE0\xB8\xAA", "\xE0\xB8\xA7\xE0\xB8\xB1", "\xE0\xB8\xAA", "\xE0\xB8\x94\xE0\xB8\xB5"}},
        // न म स् ते
        {"devanagari", "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87",
         {"\xE0\xA4\xA8", "\xE0\xA4\xAE", "\xE0\xA4\xB8\xE0\xA5\x8D", "\xE0\xA4\xA4\xE0\xA5\x87"}},
        {"zwj family", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7!",
         {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", "!"}},
        {"skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD" "x", {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "x"}},
        {"flags pair up", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xAE\xF0\x9F\x87\xB8\xF0\x9F\x87\xAA\xF0\x9F\x87\xB3",
         {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xAE", "\xF0\x9F\x87\xB8\xF0\x9F\x87\xAA", "\xF0\x9F\x87\xB3"}},
        {"keycap", "1\xEF\xB8\x8F\xE2\x83\xA3" "2", {"1\xEF\xB8\x8F\xE2\x83\xA3", "2"}},
        {"variation selector", "\xE2\x9D\xA4\xEF\xB8\x8F" "a", {"\xE2\x9D\xA4\xEF\xB8\x8F", "a"}},
        {"hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", {"\xD7\xA9", "\xD7\x9C", "\xD7\x95", "\xD7\x9D"}},
        {"malformed bytes", "a\xFF\xC3", {"a", "\xFF", "\xC3"}},
        {"mark first", "\xCC\x81" "a", {"\xCC\x81", "a"}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Clusters(c.text), c.clusters) << c.name;
}

TEST(TextClustersTest, TheCutByWidthNeverSplitsAClusterAndFitsTheLimit) {
    // Each cluster one unit wide, the ellipsis one too: what fits is easy to tell.
    const auto width = [](const std::string& s) { return static_cast<int>(Clusters(s).size()); };
    struct Case {
        const char* name;
        std::string text;
        int limit;
        std::string shown;
    };
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const std::string accent = "e\xCC\x81";
    // The limit includes the ellipsis: "Adalbert" at 4 keeps three letters and the ellipsis. In
    // "ab  cdef" at 5, four clusters would fit beside it, but the last two are spaces and are
    // dropped, which leaves "ab" and the ellipsis. At limit 0 the ellipsis is still returned
    // although it is wider than the limit, while an empty text stays empty.
    const std::vector<Case> cases{
        {"fits whole", "Ada", 3, "Ada"},
        {"cut", "Adalbert", 4, std::string("Ada") + ELLIPSIS},
        {"cut before a family", "ab" + family + family + "c", 4, "ab" + family + ELLIPSIS},
        {"accent kept with its letter", accent + accent + accent, 2, accent + ELLIPSIS},
        {"spaces go before the ellipsis", "ab  cdef", 5, std::string("ab") + ELLIPSIS},
        {"nothing fits", "abc", 0, ELLIPSIS},
        {"empty", "", 0, ""},
    };
    for (const Case& c : cases) {
        const std::string shown = platform::text::FitToWidth(c.text, c.limit, width);
        EXPECT_EQ(shown, c.shown) << c.name;
    }
}

// Whether Debian's Noto families are installed (fonts-noto-core, fonts-noto-cjk,
// fonts-noto-color-emoji; scripts/setup installs them).
bool NotoInstalled() {
    namespace fs = std::filesystem;
    // One file stands for each family the tests lean on; if one is absent, the tests that need
    // them skip instead of failing.
    return fs::exists("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc") &&
           fs::exists("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf") &&
           fs::exists("/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf") &&
           fs::exists("/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf");
}

// A label drawn by the desktop's renderer into a software surface.
class Picture {
public:
    // Members are initialised in the order they are declared, not the order written here, so
    // surface_, sdl_ and renderer_ must keep that order in the class: each is built from the one
    // before.
    Picture(int w, int h)
        : surface_(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888)),
          sdl_(SDL_CreateSoftwareRenderer(surface_)),
          renderer_(std::make_unique<platform::Renderer>(sdl_)) {}
    // Torn down in reverse order. Without the reset, renderer_ would be destroyed only after this
    // body, when the SDL renderer it was given no longer exists.
    ~Picture() {
        renderer_.reset();
        SDL_DestroyRenderer(sdl_);
        SDL_FreeSurface(surface_);
    }
    // Draws one frame and returns a copy of its pixels, so two results can be compared after the
    // surface has been drawn over. Presenting makes SDL carry out the drawing it has queued;
    // before that the surface may lack the frame. The copy takes rows as following each other
    // without padding, which holds for four bytes a pixel.
    std::vector<uint32_t> Draw(engine::Engine& e) {
        renderer_->DrawScene(e);
        SDL_RenderPresent(sdl_);
        const auto* p = static_cast<const uint32_t*>(surface_->pixels);
        return {p, p + static_cast<size_t>(surface_->w) * surface_->h};
    }
    platform::Renderer& Renderer() { return *renderer_; }

private:
    SDL_Surface* surface_;
    SDL_Renderer* sdl_;
    std::unique_ptr<platform::Renderer> renderer_;
};

// How many pixels are lit (brighter than the backdrop by far).
size_t Lit(const std::vector<uint32_t>& px) {
    // Looks at the green byte only, which is bits 8 to 15 in ARGB8888 as well as in the engine's
    // red-lowest order.
    return static_cast<size_t>(std::count_if(px.begin(), px.end(), [](uint32_t p) { return ((p >> 8) & 0xff) > 0x80; }));
}

struct Name {
    const char* script;
    std::string text;
};

const std::vector<Name>& Names() {
    static const std::vector<Name> names{
        {"latin", "Ada Lovelace"},
        {"chinese", "\xE7\x8E\x8B\xE8\x8A\xB3"},                              // 王芳
        {"japanese", "\xE3\x81\x95\xE3\x81\x8F\xE3\x82\x89\xE5\xA4\xAA\xE9\x83\x8E"},  // さくら太郎
        {"korean", "\xEA\xB9\x80\xEB\xAF\xBC\xEC\xA4\x80"},                  // 김민준
        {"thai", "\xE0\xB8\xAA\xE0\xB8\xA1\xE0\xB8\x8A\xE0\xB8\xB2\xE0\xB8\xA2"},  // สมชาย
        {"devanagari", "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87"},  // नमस्ते
        {"arabic", "\xD8\xB9\xD9\x84\xD9\x8A"},                              // علي
        {"hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},                      // שלום
        {"emoji", "\xF0\x9F\x98\x80\xF0\x9F\x8E\xAE"},                        // 😀🎮
        {"zwj family", "Mo \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"},
        {"flags", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xAE\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5"},  // 🇫🇮🇯🇵
        {"skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ok"},
        {"combining marks", "Zoe\xCC\x88 Ame\xCC\x81lie"},
    };
    return names;
}

// One label of the width of the canvas, at one pixel a layout unit.
engine::Text* Label(engine::Engine& e, float width = 700) {
    engine::Object* o = e.CreateObject("label");
    o->size = {width, 80};
    auto* t = o->AddComponent<engine::Text>();
    t->fontSize = 40;
    t->bold = false;
    return t;
}

// A character no font has: every face draws it as its missing glyph.
const std::string MISSING = "\xF4\x8F\xBF\xBD";  // U+10FFFD

TEST(OutsideTextTest, NamesInEveryScriptAreDrawnWithFontsThatHaveThem) {
    if (!NotoInstalled()) GTEST_SKIP() << "the Noto fonts are not installed (scripts/setup installs them)";
    support::World w({720, 1280});
    Picture picture(720, 1280);
    // The same label draws the name and the boxes, so place, size and settings are equal and a
    // difference in the pixels comes from the text alone.
    engine::Text* label = Label(*w);
    for (const Name& n : Names()) {
        SCOPED_TRACE(n.script);
        EXPECT_TRUE(platform::SystemFontsCover(n.text, false)) << "a face has every character of each cluster";
        label->text = n.text;
        const std::vector<uint32_t> drawn = picture.Draw(*w);
        // The same number of clusters drawn as the missing glyph: what a name of boxes looks like.
        std::string boxes;
        // One missing glyph for each cluster, not for each character: a family of three joined by
        // ZWJ counts as one box.
        for (size_t i = 0; i < Clusters(n.text).size(); ++i) boxes += MISSING;
        label->text = boxes;
        const std::vector<uint32_t> asBoxes = picture.Draw(*w);
        EXPECT_GT(Lit(drawn), 40u) << "something is drawn";
        EXPECT_NE(drawn, asBoxes) << "the name is not drawn as boxes";
    }
}

TEST(OutsideTextTest, EachClusterAloneIsNoMissingGlyph) {
    if (!NotoInstalled()) GTEST_SKIP() << "the Noto fonts are not installed (scripts/setup installs them)";
    platform::OutsideText* fonts = platform::SystemFonts();
    ASSERT_NE(fonts, nullptr);
    // The reference picture: a cluster counts as missing when its width, height and pixels all
    // equal this one's.
    const engine::PixelData box = fonts->Draw(MISSING, 40, false);
    ASSERT_GT(box.width, 0);
    for (const Name& n : Names()) {
        for (const std::string& cluster : Clusters(n.text)) {
            // A space has no ink, so the check for solid pixels below could not hold for it.
            if (cluster == " ") continue;
            SCOPED_TRACE(std::string(n.script) + " " + cluster);
            const engine::PixelData drawn = fonts->Draw(cluster, 40, false);
            ASSERT_GT(drawn.width, 0);
            const bool same = drawn.width == box.width && drawn.height == box.height && drawn.pixels == box.pixels;
            EXPECT_FALSE(same) << "drawn as the missing glyph";
            EXPECT_TRUE(std::any_of(drawn.pixels.begin(), drawn.pixels.end(), [](uint32_t p) { return (p >> 24) > 0x80; }));
        }
    }
}

TEST(OutsideTextTest, ColourEmojiKeepTheirColoursAtTheLineHeight) {
    if (!NotoInstalled()) GTEST_SKIP() << "the Noto fonts are not installed (scripts/setup installs them)";
    platform::OutsideText* fonts = platform::SystemFonts();
    const engine::PixelData face = fonts->Draw("\xF0\x9F\x98\x80", 40, false);  // 😀
    const engine::PixelData plain = fonts->Draw("\xE7\x8E\x8B", 40, false);     // 王
    ASSERT_GT(face.width, 0);
    // Brought down from the emoji face's one size to about the line.
    EXPECT_LE(face.height, plain.height * 3 / 2);
    // At size 40 a face drawn at that size is roughly 40 wide; the bounds leave room for the
    // font's own margins yet catch a picture left unscaled.
    EXPECT_GE(face.width, 30);
    EXPECT_LE(face.width, 70);
    // Yellow: red and green well above blue somewhere.
    const bool coloured = std::any_of(face.pixels.begin(), face.pixels.end(), [](uint32_t p) {
        // Here red is the lowest byte, unlike in the surface that Picture reads, where blue is.
        const int r = p & 0xff, g = (p >> 8) & 0xff, b = (p >> 16) & 0xff;
        return (p >> 24) > 0xc0 && r > 0xc0 && g > 0x80 && b < 0x60;
    });
    EXPECT_TRUE(coloured);
    // Plain text stays white, for the text's colour to tint it.
    for (uint32_t p : plain.pixels) {
        // Only pixels with some alpha are checked, smoothed edges included: they must be white
        // too, with the smoothing held in the alpha.
        if ((p >> 24) > 0) {
            ASSERT_EQ(p & 0xffffff, 0xffffffu);
        }
    }
}

// Where a text's colour pixels (an emoji's) lie, as a fraction of its width: their mean column.
double ColourAt(const engine::PixelData& px) {
    // A pixel counts as coloured when it is mostly opaque and its strongest and weakest channels
    // differ by more than 0x60. White or grey text has equal channels and drops out, so only the
    // emoji is averaged. The result runs from 0 at the left edge towards 1 at the right, or is -1
    // when no pixel qualifies.
    double sum = 0, n = 0;
    for (int y = 0; y < px.height; ++y)
        for (int x = 0; x < px.width; ++x) {
            const uint32_t p = px.pixels[static_cast<size_t>(y) * px.width + x];
            const int r = p & 0xff, g = (p >> 8) & 0xff, b = (p >> 16) & 0xff;
            if ((p >> 24) > 0x80 && std::max({r, g, b}) - std::min({r, g, b}) > 0x60) sum += x, ++n;
        }
    return n > 0 ? sum / n / px.width : -1;
}

TEST(OutsideTextTest, RightToLeftNamesKeepTheOrderTheGameFaceGivesThem) {
    // The game's face lays a right-to-left name out left to right in the order it is written;
    // beside an emoji (drawn by the fallback) it keeps that order: what comes first is on the left.
    if (!NotoInstalled()) GTEST_SKIP() << "the Noto fonts are not installed (scripts/setup installs them)";
    platform::OutsideText* fonts = platform::SystemFonts();
    const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", arabic = "\xD8\xB9\xD9\x84\xD9\x8A";
    const std::string emoji = "\xF0\x9F\x98\x80";
    for (const std::string& name : {hebrew, arabic}) {
        // An emoji written last must lie on the right, its mean column beyond 0.6 of the width;
        // the -1 for no colour fails this check too.
        EXPECT_GT(ColourAt(fonts->Draw(name + emoji, 40, true)), 0.6) << name;
        const double first = ColourAt(fonts->Draw(emoji + name, 40, true));
        // Needed beside the next check, because the -1 that means no colour was found would pass
        // as less than 0.4.
        EXPECT_GE(first, 0.0) << name;
        EXPECT_LT(first, 0.4) << name;
    }
}

TEST(OutsideTextTest, TheGameFaceDrawsItsOwnTextsAsBefore) {
    // Captions and numbers never reach the fallback: a text the game's face has stays as it was.
    ASSERT_EQ(TTF_WasInit() || TTF_Init() == 0, true);
    const std::string& file = platform::Fonts::File(true);
    ASSERT_FALSE(file.empty());
    TTF_Font* font = TTF_OpenFont(file.c_str(), 32);
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(platform::OwnFaceDraws(font, "LEADERBOARD 12,345"));
    EXPECT_TRUE(platform::OwnFaceDraws(font, "Jos\xC3\xA9 \xE2\x80\xA6"));
    // False means the text is left to the fallback fonts. That is the answer for the Chinese
    // character, the emoji and the character no font has.
    EXPECT_FALSE(platform::OwnFaceDraws(font, "\xE7\x8E\x8B"));
    EXPECT_FALSE(platform::OwnFaceDraws(font, "\xF0\x9F\x98\x80")) << "an emoji is drawn in colour";
    EXPECT_FALSE(platform::OwnFaceDraws(font, MISSING));
    TTF_CloseFont(font);
}

TEST(OutsideTextTest, NamesAreCutByTheirDrawnWidth) {
    if (!NotoInstalled()) GTEST_SKIP() << "the Noto fonts are not installed (scripts/setup installs them)";
    support::World w({720, 1280});
    Picture picture(720, 1280);
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    struct Case {
        const char* name;
        std::string text;
        float width;
        bool cut;
    };
    // The Latin cases show that width decides and not length: a long run of "i" fits in 218 while
    // fourteen "W" do not. The others are cut in scripts where a cut at a wrong byte would split a
    // character, a mark from its letter or a joined emoji.
    const std::vector<Case> cases{
        {"short latin", "Ada", 218, false},
        {"narrow latin, longer than 14 characters", "iiiiiiiiiiiiiiiiil", 218, false},
        {"wide latin", "WWWWWWWWWWWWWW", 218, true},
        {"cjk", "\xE7\x8E\x8B\xE8\x8A\xB3\xE7\x8E\x8B\xE8\x8A\xB3\xE7\x8E\x8B\xE8\x8A\xB3\xE7\x8E\x8B\xE8\x8A\xB3", 218,
         true},
        {"emoji families", family + family + family + family + family + family + family + family, 218, true},
        {"marks", "Ame\xCC\x81lie\xCC\x81\xCC\x81 Ame\xCC\x81lie\xCC\x81\xCC\x81 Ame\xCC\x81lie", 218, true},
        {"thai", "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5\xE0\xB8\xAA\xE0\xB8\xA7"
                 "\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1",
         120, true},
    };
    engine::Text* label = Label(*w);
    // The cutting under test applies to a label with `fit` set; what was shown is then read back
    // from the renderer's list of fitted texts.
    label->fit = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        label->text = c.text;
        label->GetObject()->size.x = c.width;
        // The draw has to come first: the list read next tells of texts already drawn.
        picture.Draw(*w);
        const auto fitted = picture.Renderer().FittedTexts();
        // Found by its full text, which differs in each case, so other entries in the list do not
        // matter.
        const auto it = std::find_if(fitted.begin(), fitted.end(), [&](const auto& f) { return f.text == c.text; });
        ASSERT_NE(it, fitted.end());
        EXPECT_EQ(it->limit, static_cast<int>(c.width));
        EXPECT_LE(it->width, it->limit);
        // A text that fits must be shown unchanged, without an ellipsis; the checks after this are
        // for cut texts only.
        if (!c.cut) {
            EXPECT_EQ(it->shown, c.text);
            continue;
        }
        ASSERT_GE(it->shown.size(), 3u);
        // The ellipsis is one character but three bytes in UTF-8, hence the 3 here and in the line
        // that takes it off.
        EXPECT_EQ(it->shown.substr(it->shown.size() - 3), ELLIPSIS);
        const std::string kept = it->shown.substr(0, it->shown.size() - 3);
        EXPECT_FALSE(kept.empty()) << "some of the name shows";
        // What is kept ends between two clusters of the name.
        std::vector<size_t> bounds;
        ClusterBounds(c.text, bounds);
        // The bounds are byte offsets, so the length of what was kept must be one of them. The
        // comparison after it makes sure that the kept bytes are the start of the name and not
        // just of a fitting length.
        EXPECT_NE(std::find(bounds.begin(), bounds.end(), kept.size()), bounds.end());
        EXPECT_EQ(c.text.compare(0, kept.size(), kept), 0);
        // The cut is by width: with the next cluster it would not have fitted.
        const size_t next = *std::upper_bound(bounds.begin(), bounds.end(), kept.size());
        // Spaces are dropped before the ellipsis, so when the next cluster is a space the longer
        // text may well have fitted and been trimmed back to what is shown. Its width then proves
        // nothing.
        if (c.text[next - 1] == ' ') continue;
        // The limit of 1 << 20 pixels is far above any width here, so nothing is cut and the
        // second value is the text's full width. Size 40 and false repeat the label's font size
        // and bold setting; with others the width could not be compared with the label's limit.
        const auto longer = picture.Renderer().Fit(c.text.substr(0, next) + ELLIPSIS, 40, false, 1 << 20);
        EXPECT_GT(longer.second, it->limit);
    }
}

}  // namespace
