#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "art/AppIcon.h"
#include "art/SpriteArt.h"

namespace {

using art::Pixmap;

uint32_t At(const Pixmap& pm, int x, int y) { return pm.pixels[static_cast<size_t>(y) * pm.width + x]; }

// The icon at every size of the desktop's icon theme (and the window's own) is square, opaque to
// its edges and shows the cells on the background.
TEST(AppIcon, EverySizeIsOpaqueSquareAndShowsTheCells) {
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        SCOPED_TRACE(size);
        const Pixmap icon = art::MakeAppIcon(size);
        ASSERT_EQ(icon.width, size);
        ASSERT_EQ(icon.height, size);
        ASSERT_EQ(icon.pixels.size(), static_cast<size_t>(size) * size);
        for (uint32_t p : icon.pixels) ASSERT_EQ(p >> 24, 255u);
        // The corners are background; the cell of type 4 at the top left of the grid is not.
        const int cell = size * 3 / 16, left = (size - 4 * cell) / 2;
        const uint32_t cellMiddle = At(icon, left + cell / 2, left + cell / 2 - cell / 4);
        EXPECT_NE(cellMiddle, At(icon, 0, 0));
        const Pixmap four = art::MakeSprite("cell4", cell);
        EXPECT_EQ(cellMiddle, At(four, cell / 2, cell / 2 - cell / 4));
        std::set<uint32_t> colours(icon.pixels.begin(), icon.pixels.end());
        EXPECT_GT(colours.size(), 20u);
    }
}

TEST(AppIcon, SameSizeSamePictureAndTooSmallRefused) {
    EXPECT_EQ(art::MakeAppIcon(64).pixels, art::MakeAppIcon(64).pixels);
    EXPECT_THROW((void)art::MakeAppIcon(15), std::invalid_argument);
    EXPECT_THROW((void)art::MakeAppIcon(0), std::invalid_argument);
}

}  // namespace
