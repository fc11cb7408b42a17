/*
 * Checks the generated art by looking at the pixels it returns: sizes, accepted names, hues,
 * marks, corners and borders. Small helpers unpack a pixel into channels and reduce a whole image
 * to one hue or to a mask of its dark mark, so the tests can compare images by measured properties
 * instead of stored pictures. Most tests call the art functions directly; the background height
 * test goes through the engine's sprite registry instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "art/CardArt.h"
#include "art/SpriteArt.h"
#include "engine/Resources.h"
#include "tests/support/GameWorld.h"

namespace {

using art::Pixmap;

int Alpha(uint32_t p) { return static_cast<int>(p >> 24); }
// Channel 0 is the lowest byte and is treated as red, 1 as green and 2 as blue; MeanHue and Luma
// both depend on this order.
int Channel(uint32_t p, int i) { return static_cast<int>(p >> (8 * i) & 0xFF); }
uint32_t At(const Pixmap& pm, int x, int y) { return pm.pixels[static_cast<size_t>(y * pm.width + x)]; }
float Luma(uint32_t p) { return (0.299f * Channel(p, 0) + 0.587f * Channel(p, 1) + 0.114f * Channel(p, 2)) / 255.0f; }
bool IsIcon(std::string_view name) { return name.substr(0, 5) == "icon_"; }
std::string CellName(int type) { return "cell" + std::to_string(type); }

// Hue in degrees of the alpha-weighted mean colour.
float MeanHue(const Pixmap& pm) {
    // The sums are never divided by the total alpha, because hue depends on ratios between
    // channels and a common factor cancels out. Weighting by alpha keeps transparent pixels from
    // pulling the hue towards their stored colour.
    double sum[3] = {0, 0, 0};
    for (uint32_t p : pm.pixels)
        for (int i = 0; i < 3; ++i) sum[i] += Channel(p, i) * Alpha(p);
    const double r = sum[0], g = sum[1], b = sum[2];
    const double mx = std::max({r, g, b});
    const double mn = std::min({r, g, b});
    // Grey has no hue and would divide by zero below, so it reports 0, the same value as pure red.
    if (mx - mn <= 0) return 0;
    // Each branch gives a position in sixths of the colour circle, starting from the largest
    // channel. With r 200, g 100, b 0 this is 100 / 200 = 0.5, or 30 degrees; with g and b swapped
    // it is -30, which wraps to 330.
    double h = mx == r ? (g - b) / (mx - mn) : mx == g ? 2 + (b - r) / (mx - mn) : 4 + (r - g) / (mx - mn);
    h *= 60;
    return static_cast<float>(h < 0 ? h + 360 : h);
}

// The type mark in the middle of a cell, found from luminance alone: pixels much darker than
// the face around them. Normalising by the face's own luminance makes dark and light hues comparable.
std::vector<bool> MarkMask(const Pixmap& pm) {
    // Leaves out 28% on each side so that the rim of the cell does not count as mark. At width 40
    // the window runs from 11 to 28, giving 18 x 18 = 324 entries. The width bounds both axes, so
    // the image must be square.
    const int lo = pm.width * 28 / 100;
    const int hi = pm.width - lo;
    std::vector<float> lum;
    for (int y = lo; y < hi; ++y)
        for (int x = lo; x < hi; ++x) lum.push_back(Luma(At(pm, x, y)));
    // Sorting works on a copy because the mask must keep the pixel order of lum.
    std::vector<float> sorted = lum;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    // The median stands for the face, which holds as long as the mark covers less than half of the
    // window.
    const float face = sorted[sorted.size() / 2];
    const float darkest = *std::min_element(lum.begin(), lum.end());
    std::vector<bool> mask;
    // A pixel counts as mark when it is past halfway from the face to the darkest pixel. On a flat
    // window the division is 0 / 0, and comparing the resulting NaN gives false, so the mask comes
    // out empty.
    for (float l : lum) mask.push_back((face - l) / (face - darkest) > 0.5f);
    return mask;
}

// One minus the shared pixels over the pixels set in either mask: 60 shared out of 100 gives 0.4.
// Identical masks give 0, and so do two empty ones, which therefore count as alike. Both masks
// must have the same length, since b is indexed by the size of a.
double MaskDistance(const std::vector<bool>& a, const std::vector<bool>& b) {
    int both = 0, either = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        both += a[i] && b[i];
        either += a[i] || b[i];
    }
    return either == 0 ? 0.0 : 1.0 - static_cast<double>(both) / either;
}

TEST(SpriteArt, NamesAreExactlyTheGameSet) {
    const std::set<std::string_view> expected = {"cell0",          "cell1",          "cell2",
                                                 "cell3",          "cell4",          "cell5",
                                                 "cell6",          "cell_flash",     "particle",
                                                 "white",          "panel",          "button",
                                                 "icon_pause",     "icon_play",      "icon_home",
                                                 "icon_sound_on",  "icon_sound_off", "icon_music_on",
                                                 "icon_music_off", "icon_star",      "icon_star_outline",
                                                 "icon_left",      "icon_right",     "icon_down",
                                                 "icon_rotate",    "icon_drop",      "icon_replay",
                                                 "icon_trophy",    "icon_close",     "icon_send",
                                                 "icon_user",      "icon_spinner",   "bg_gradient"};
    const auto& names = art::SpriteNames();
    EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()), expected);
    // The set above swallows repeats, so a duplicate shows up only in the count.
    EXPECT_EQ(names.size(), expected.size()) << "a name is listed twice";
}

TEST(SpriteArt, EverySpriteHasItsSizeAndVisibleContent) {
    for (int size : {16, 41, 64, 200}) {
        for (std::string_view name : art::SpriteNames()) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(size));
            const Pixmap pm = art::MakeSprite(name, size);
            // The background is 9:16 with the width rounded down, so height 41 gives 369 / 16 =
            // 23.
            const int width = name == "bg_gradient" ? size * 9 / 16 : size;
            ASSERT_EQ(pm.width, width);
            ASSERT_EQ(pm.height, size);
            ASSERT_EQ(pm.pixels.size(), static_cast<size_t>(width * size));
            const auto solid =
                std::count_if(pm.pixels.begin(), pm.pixels.end(), [](uint32_t p) { return Alpha(p) >= 128; });
            // More than a thirtieth of the pixels must be at least half opaque; a 16 x 16 sprite
            // needs 9 or more out of 256.
            EXPECT_GT(solid, static_cast<long>(pm.pixels.size() / 30));
        }
    }
}

TEST(SpriteArt, RejectsUnknownNamesAndEmptySizes) {
    // Names must match exactly: the list tries one past the last cell, a wrong capital, a bare
    // prefix and a trailing space.
    for (std::string_view name : {"", "cell7", "Cell0", "icon_", "icon_pause ", "bg"}) {
        EXPECT_THROW((void)art::MakeSprite(name, 32), std::invalid_argument) << "'" << name << "'";
    }
    EXPECT_THROW((void)art::MakeSprite("cell0", 0), std::invalid_argument);
    EXPECT_THROW((void)art::MakeSprite("white", -4), std::invalid_argument);
    EXPECT_THROW((void)art::MakePanel(0, 10, 2, 0xFFFFFFFF, 0xFF000000), std::invalid_argument);
    EXPECT_THROW((void)art::MakeRoundedRect(10, 0, 2, 0xFFFFFFFF), std::invalid_argument);
}

TEST(SpriteArt, OutputIsDeterministic) {
    for (std::string_view name : art::SpriteNames()) {
        EXPECT_EQ(art::MakeSprite(name, 37).pixels, art::MakeSprite(name, 37).pixels) << name;
    }
    EXPECT_EQ(art::MakePanel(90, 51, 12, 0xFFEEDDCC, 0xFF112233).pixels,
              art::MakePanel(90, 51, 12, 0xFFEEDDCC, 0xFF112233).pixels);
}

TEST(SpriteArt, CellsHaveClearlyDifferentHues) {
    std::vector<float> hues;
    for (int t = 0; t < 7; ++t) hues.push_back(MeanHue(art::MakeSprite(CellName(t), 40)));
    for (int a = 0; a < 7; ++a) {
        for (int b = a + 1; b < 7; ++b) {
            // Hue is a circle, so the shorter way round counts: 350 and 10 differ by 340 directly
            // but by 20 across zero, which just passes.
            const float d = std::abs(hues[static_cast<size_t>(a)] - hues[static_cast<size_t>(b)]);
            EXPECT_GE(std::min(d, 360 - d), 20.0f) << "cell" << a << " vs cell" << b;
        }
    }
}

TEST(SpriteArt, CellsCarryDifferentMarks) {
    for (int size : {40, 96}) {
        // Masks are collected anew for each size, because 40 and 96 pixel cells give masks of
        // different lengths that MaskDistance cannot compare.
        std::vector<std::vector<bool>> masks;
        for (int t = 0; t < 7; ++t) {
            masks.push_back(MarkMask(art::MakeSprite(CellName(t), size)));
            const auto marked = std::count(masks.back().begin(), masks.back().end(), true);
            EXPECT_GT(marked, static_cast<long>(masks.back().size() / 20)) << "cell" << t << " has no visible mark";
        }
        for (int a = 0; a < 7; ++a) {
            for (int b = a + 1; b < 7; ++b) {
                EXPECT_GE(MaskDistance(masks[static_cast<size_t>(a)], masks[static_cast<size_t>(b)]), 0.3)
                    << "cell" << a << " vs cell" << b << " at " << size;
            }
        }
    }
}

TEST(SpriteArt, IconsAreWhiteShapesClearOfTheCorners) {
    for (int size : {16, 64, 150}) {
        for (std::string_view name : art::SpriteNames()) {
            if (!IsIcon(name)) continue;
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(size));
            const Pixmap pm = art::MakeSprite(name, size);
            const int e = size - 1;
            // The first element is spelled out as a pair so that the type of the whole braced list
            // can be deduced.
            for (auto [x, y] : {std::pair{0, 0}, {e, 0}, {0, e}, {e, e}}) EXPECT_EQ(Alpha(At(pm, x, y)), 0);
            int opaqueInMiddle = 0;
            // Scans the middle half in both directions, 4 to 11 at size 16, for at least one fully
            // opaque pixel; an icon that is faint throughout would fail.
            for (int y = size / 4; y < size - size / 4; ++y)
                for (int x = size / 4; x < size - size / 4; ++x) opaqueInMiddle += Alpha(At(pm, x, y)) == 255;
            EXPECT_GT(opaqueInMiddle, 0);
            // Tinted at draw, so any colour but white would shift the tint.
            EXPECT_TRUE(
                std::all_of(pm.pixels.begin(), pm.pixels.end(), [](uint32_t p) { return (p & 0xFFFFFF) == 0xFFFFFF; }));
        }
    }
}

// Drawn taller than its largest make, the background is stretched from it.
TEST(SpriteArt, BackgroundIsMadeAtMost1280High) {
    support::LoadArtOnce();
    const engine::SpritePtr bg = engine::Resources::GetSprite("bg_gradient");
    ASSERT_NE(bg, nullptr);
    // The width follows from the capped height: 720 * 9 / 16 = 405 and 1280 * 9 / 16 = 720. Height
    // 1281 is the first one over the cap.
    const struct {
        int asked, height, width;
    } cases[] = {{720, 720, 405}, {1280, 1280, 720}, {1281, 1280, 720}, {2532, 1280, 720}};
    for (const auto& c : cases) {
        const engine::PixelData px = bg->generate(c.asked);
        EXPECT_EQ(px.height, c.height) << c.asked;
        EXPECT_EQ(px.width, c.width) << c.asked;
    }
}

TEST(SpriteArt, BackgroundRunsFromNavyToNearBlack) {
    const Pixmap pm = art::MakeSprite("bg_gradient", 320);
    EXPECT_TRUE(std::all_of(pm.pixels.begin(), pm.pixels.end(), [](uint32_t p) { return Alpha(p) == 255; }));
    // Sampled two rows in from the top and, below, two rows in from the bottom, at mid width.
    const uint32_t top = At(pm, pm.width / 2, 2);
    const uint32_t bottom = At(pm, pm.width / 2, pm.height - 3);
    EXPECT_GT(Channel(top, 2), Channel(top, 0) + 20) << "top is not blue";
    EXPECT_LT(Luma(top), 0.25f);
    // 0.06 is about 15 out of 255, so a grey of 15 passes and one of 16 fails.
    EXPECT_LT(Luma(bottom), 0.06f);
    EXPECT_GT(Luma(top), Luma(bottom));
}

// The radius may exceed half the shorter side, and the fill may be translucent; the cases below
// use both.
struct CardCase {
    int width;
    int height;
    int radius;
    uint32_t fill;
};

TEST(SpriteArt, CardsHaveClearCornersSolidCentreAndBorder) {
    const uint32_t border = art::Rgba(40, 50, 90);
    // 16 x 16 with radius 8 leaves no straight edge, and radius 500 on a card 64 high is far more
    // than fits. Both must still give clear corners and a filled centre.
    for (const CardCase& c :
         {CardCase{200, 120, 16, art::Rgba(250, 248, 240)}, CardCase{37, 90, 10, art::Rgba(30, 160, 90)},
          CardCase{16, 16, 8, art::Rgba(255, 255, 255)}, CardCase{300, 64, 500, art::Rgba(200, 20, 20, 128)}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        for (const Pixmap& pm : {art::MakePanel(c.width, c.height, c.radius, c.fill, border),
                                 art::MakeRoundedRect(c.width, c.height, c.radius, c.fill)}) {
            ASSERT_EQ(pm.width, c.width);
            ASSERT_EQ(pm.height, c.height);
            const int w = c.width - 1, h = c.height - 1;
            for (auto [x, y] : {std::pair{0, 0}, {w, 0}, {0, h}, {w, h}}) EXPECT_EQ(Alpha(At(pm, x, y)), 0);
            const uint32_t centre = At(pm, c.width / 2, c.height / 2);
            // Alpha must match exactly, even for the half transparent fill, while the colour may
            // drift by up to 16 per channel.
            EXPECT_EQ(Alpha(centre), Alpha(c.fill));
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(Channel(centre, i), Channel(c.fill, i), 16);
        }
        // Halfway down the left side the rounded corners do not cut into the edge, so the border
        // colour shows there. Only the panel takes a border, hence the separate check outside the
        // loop.
        const uint32_t edge = At(art::MakePanel(c.width, c.height, c.radius, c.fill, border), 0, c.height / 2);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(Channel(edge, i), Channel(border, i), 4);
    }
}

}  // namespace
