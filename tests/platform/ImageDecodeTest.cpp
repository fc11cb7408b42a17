#include <gtest/gtest.h>

#include <string>

#include "platform/render/ImageDecode.h"
#include "tests/support/Pictures.h"
#include "tests/support/TempDir.h"

namespace {

TEST(ImageDecodeTest, PngAndJpegDecodeToTheirSizeAndColour) {
    auto png = engine::DecodeImage(support::EncodePicture(16, 8, false, 0x11223344u));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 16);
    EXPECT_EQ(png->height, 8);
    ASSERT_EQ(png->pixels.size(), 16u * 8u);
    // Bytes R, G, B, A.
    EXPECT_EQ(png->pixels[0], 0x44332211u);

    auto jpeg = engine::DecodeImage(support::EncodePicture(128, 128, true));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->width, 128);
    EXPECT_EQ(jpeg->height, 128);
}

TEST(ImageDecodeTest, PicturesAboveTheCapOrDamagedAreRefused) {
    EXPECT_TRUE(engine::DecodeImage(support::EncodePicture(1024, 1024)));
    EXPECT_FALSE(engine::DecodeImage(support::EncodePicture(1025, 4)));
    EXPECT_FALSE(engine::DecodeImage(support::EncodePicture(4, 1025, true)));

    const std::string good = support::EncodePicture(32, 32);
    EXPECT_FALSE(engine::DecodeImage(good.substr(0, good.size() / 2)));
    EXPECT_FALSE(engine::DecodeImage(""));
    EXPECT_FALSE(engine::DecodeImage("{\"name\":\"not a picture\"}"));
    EXPECT_FALSE(engine::DecodeImage("GIF89a\x01\x00\x01\x00"));

    // A header that claims a huge picture is refused before any pixel is decoded.
    std::string huge = good;
    huge[16] = huge[17] = '\x7f';
    EXPECT_FALSE(engine::DecodeImage(huge));
}

TEST(ImageDecodeTest, ACallerMayAllowLargerPicturesOrOnlySmallerOnes) {
    EXPECT_TRUE(engine::DecodeImage(support::EncodePicture(1500, 4), 2048));
    EXPECT_TRUE(engine::DecodeImage(support::EncodePicture(4, 2048, true), 2048));
    EXPECT_FALSE(engine::DecodeImage(support::EncodePicture(2049, 4), 2048));
    EXPECT_FALSE(engine::DecodeImage(support::EncodePicture(4, 2049, true), 2048));
    EXPECT_TRUE(engine::DecodeImage(support::EncodePicture(16, 11), 16));
    EXPECT_FALSE(engine::DecodeImage(support::EncodePicture(17, 11), 16));
    EXPECT_FALSE(engine::DecodeImage(support::EncodePicture(1, 1), 0));
}

TEST(ImageDecodeTest, AFileDecodesAsItsBytesDo) {
    support::TempDir dir("ornamo-decode");
    const std::string png = dir.File("flag.png");
    support::WriteBytes(png, support::EncodePicture(16, 11, false, 0x11223344u));
    auto pixels = engine::DecodeImageFile(png);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, 16);
    EXPECT_EQ(pixels->height, 11);
    EXPECT_EQ(pixels->pixels[0], 0x44332211u);
    EXPECT_FALSE(engine::DecodeImageFile(png, 8)) << "the cap holds for files too";

    const std::string text = dir.File("notes.png");
    support::WriteBytes(text, "not a picture");
    EXPECT_FALSE(engine::DecodeImageFile(text));
    EXPECT_FALSE(engine::DecodeImageFile(dir.File("missing.png")));
    EXPECT_FALSE(engine::DecodeImageFile(dir.Path().string())) << "a folder";
}

}  // namespace
