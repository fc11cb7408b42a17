/*
 * Runs generated, hand-made and damaged pictures through the image decoder and checks sizes, pixel
 * values and refusals, both from memory and from files. Pixels are 32-bit numbers with red in the
 * lowest byte and alpha in the highest, and the expected constants follow that order. Two tests
 * point the process's stderr at a file while they decode or log, to show that library messages
 * reach the engine's log instead. The rest round a square's corners and send pixels through the
 * PNG encoder and back through the decoder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine/Log.h"
#include "tests/support/LogCapture.h"

#include <SDL.h>

#include <vector>

#include "platform/render/ImageDecode.h"
#include "platform/render/SdlLog.h"
#include "platform/render/Screenshot.h"
#include "tests/support/Pictures.h"
#include "tests/support/TempDir.h"

namespace {

TEST(ImageDecodeTest, PngAndJpegDecodeToTheirSizeAndColour) {
    // The colour is given as 0xRRGGBBAA but a decoded pixel holds red in its lowest byte, so
    // 0x11223344 comes back as 0x44332211.
    auto png = platform::DecodeImage(support::EncodePicture(16, 8, false, 0x11223344u));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 16);
    EXPECT_EQ(png->height, 8);
    ASSERT_EQ(png->pixels.size(), 16u * 8u);
    // Bytes R, G, B, A.
    EXPECT_EQ(png->pixels[0], 0x44332211u);

    // JPEG is lossy, so only the size is compared.
    auto jpeg = platform::DecodeImage(support::EncodePicture(128, 128, true));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->width, 128);
    EXPECT_EQ(jpeg->height, 128);
}

// A 2x2 PNG whose image data holds four rows: libpng warns "IDAT: Too much image data".
const unsigned char TOO_MUCH_DATA[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d, 0x24, 0x00, 0x00, 0x00, 0x11, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x84, 0x19, 0x70, 0x33, 0x00, 0x1f, 0x13, 0x0f,
    0xf1, 0xbf, 0x48, 0x6c, 0xc9, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// What the process writes to stderr while `body` runs.
template <class Body>
std::string Stderr(Body body) {
    support::TempDir dir;
    const std::string file = dir.File("stderr.txt");
    std::fflush(stderr);
    // Descriptor 2 itself is redirected, which also catches C libraries that write to it directly;
    // `saved` is the way back.
    const int saved = ::dup(STDERR_FILENO);
    FILE* sink = std::fopen(file.c_str(), "w");
    ::dup2(::fileno(sink), STDERR_FILENO);
    body();
    // Flush while descriptor 2 still leads to the file, or buffered text would come out on the
    // real stderr.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::fclose(sink);
    return support::ReadBytes(file);
}

TEST(ImageDecodeTest, TheImageLibrarysWarningsGoToTheGamesLogNotToStderr) {
    support::LogCapture log;
    std::optional<engine::PixelData> picture;
    const std::string err = Stderr([&] {
        // The length is passed because the data holds zero bytes and has no terminator.
        picture = platform::DecodeImage(std::string(reinterpret_cast<const char*>(TOO_MUCH_DATA), sizeof TOO_MUCH_DATA));
    });
    EXPECT_EQ(err, "");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 2);
    EXPECT_EQ(picture->pixels[0], 0xff0000ffu) << "red, opaque";
    bool warned = false;
    for (const std::string& line : log.Texts(engine::LogLevel::Warning))
        warned = warned || line.find("Too much image data") != std::string::npos;
    EXPECT_TRUE(warned);
}

TEST(ImageDecodeTest, SdlsOwnMessagesGoToTheGamesLogWithTheirLevel) {
    // SDL's default log output goes to stderr, so the routing must be in place before the messages
    // are sent.
    platform::RouteSdlLog();
    support::LogCapture log;
    const std::string err = Stderr([] {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "a warning\x1b[31m");
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "an error");
    });
    EXPECT_EQ(err, "");
    // The escape byte arrives as a space, so a message cannot send terminal codes through the log.
    EXPECT_EQ(log.Texts(engine::LogLevel::Warning), std::vector<std::string>{"SDL: a warning [31m"});
    EXPECT_EQ(log.Texts(engine::LogLevel::Error), std::vector<std::string>{"SDL: an error"});
}

TEST(ImageDecodeTest, PicturesAboveTheCapOrDamagedAreRefused) {
    // The default cap is 1024 for each side, inclusive. It is no limit on area: 1025x4 has far
    // fewer pixels than 1024x1024 and is still refused.
    EXPECT_TRUE(platform::DecodeImage(support::EncodePicture(1024, 1024)));
    EXPECT_FALSE(platform::DecodeImage(support::EncodePicture(1025, 4)));
    EXPECT_FALSE(platform::DecodeImage(support::EncodePicture(4, 1025, true)));

    const std::string good = support::EncodePicture(32, 32);
    EXPECT_FALSE(platform::DecodeImage(good.substr(0, good.size() / 2)));
    EXPECT_FALSE(platform::DecodeImage(""));
    EXPECT_FALSE(platform::DecodeImage("{\"name\":\"not a picture\"}"));
    EXPECT_FALSE(platform::DecodeImage("GIF89a\x01\x00\x01\x00"));

    // A header that claims a huge picture is refused before any pixel is decoded.
    std::string huge = good;
    // Bytes 16 to 19 of a PNG are its big-endian width, so 32 (0x00000020) becomes 0x7f7f0020.
    huge[16] = huge[17] = '\x7f';
    EXPECT_FALSE(platform::DecodeImage(huge));
}

TEST(ImageDecodeTest, ACallerMayAllowLargerPicturesOrOnlySmallerOnes) {
    EXPECT_TRUE(platform::DecodeImage(support::EncodePicture(1500, 4), 2048));
    EXPECT_TRUE(platform::DecodeImage(support::EncodePicture(4, 2048, true), 2048));
    EXPECT_FALSE(platform::DecodeImage(support::EncodePicture(2049, 4), 2048));
    EXPECT_FALSE(platform::DecodeImage(support::EncodePicture(4, 2049, true), 2048));
    EXPECT_TRUE(platform::DecodeImage(support::EncodePicture(16, 11), 16));
    EXPECT_FALSE(platform::DecodeImage(support::EncodePicture(17, 11), 16));
    // A cap of 0 refuses even one pixel; it does not mean "no limit".
    EXPECT_FALSE(platform::DecodeImage(support::EncodePicture(1, 1), 0));
}

TEST(ImageDecodeTest, AFileDecodesAsItsBytesDo) {
    support::TempDir dir("ornamo-decode");
    const std::string png = dir.File("flag.png");
    support::WriteBytes(png, support::EncodePicture(16, 11, false, 0x11223344u));
    auto pixels = platform::DecodeImageFile(png);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, 16);
    EXPECT_EQ(pixels->height, 11);
    EXPECT_EQ(pixels->pixels[0], 0x44332211u);
    EXPECT_FALSE(platform::DecodeImageFile(png, 8)) << "the cap holds for files too";

    const std::string text = dir.File("notes.png");
    support::WriteBytes(text, "not a picture");
    EXPECT_FALSE(platform::DecodeImageFile(text));
    EXPECT_FALSE(platform::DecodeImageFile(dir.File("missing.png")));
    EXPECT_FALSE(platform::DecodeImageFile(dir.Path().string())) << "a folder";
}

}  // namespace

TEST(ImageDecodeTest, ARoundedPictureLosesOnlyItsCorners) {
    engine::PixelData square;
    square.width = square.height = 40;
    square.pixels.assign(40 * 40, 0xff3366ccu);
    struct Case {
        float radius;
        int x, y;
        uint32_t alpha;  // expected, give or take 1 at the smoothed edge
    };
    // The radius is a fraction of the side. 0.25 of 40 is 10 pixels, so the corner pixel, about
    // 13.4 from the curve's centre, is gone while (10,10) stays. 0.5 gives a circle of radius 20:
    // (4,4) lies about 21.9 from the middle and is gone, (20,2) about 17.5 and stays.
    const Case cases[] = {
        {0.25f, 0, 0, 0},      {0.25f, 39, 0, 0},    {0.25f, 0, 39, 0},     {0.25f, 39, 39, 0},
        {0.25f, 20, 20, 255},  {0.25f, 0, 20, 255},  {0.25f, 20, 0, 255},   {0.25f, 10, 10, 255},
        {0.5f, 3, 3, 0},       {0.5f, 20, 2, 255},   {0.5f, 4, 4, 0},       {0.0f, 0, 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius << " at " << c.x << "," << c.y);
        const engine::SpritePtr sprite = platform::RoundedSpriteFromPixels("pic", square, c.radius);
        const engine::PixelData out = sprite->generate(40);
        ASSERT_EQ(out.width, 40);
        const uint32_t p = out.pixels[static_cast<size_t>(c.y) * 40 + c.x];
        EXPECT_NEAR(static_cast<double>(p >> 24), static_cast<double>(c.alpha), 1.0);
        EXPECT_EQ(p & 0x00ffffffu, 0x3366ccu) << "the colour stays";
    }
    // The edge of the curve is smoothed: some pixels are neither kept nor gone.
    const engine::PixelData round = platform::RoundedSpriteFromPixels("pic", square, 0.5f)->generate(40);
    int partial = 0;
    // Each comparison counts as 1 or 0, so this adds up the pixels with an alpha from 1 to 254.
    for (const uint32_t p : round.pixels) partial += (p >> 24) > 0 && (p >> 24) < 255;
    EXPECT_GT(partial, 20);
}

TEST(PngEncodeTest, PixelsComeBackAsTheyWentIn) {
    struct Case {
        const char* what;
        uint32_t alphaOfOne;  // the alpha of pixel 5
        int colourType;       // of the PNG's header: 2 without alpha, 6 with
    };
    // One pixel that is not opaque is enough to make the encoder write an alpha channel.
    for (const Case& c : {Case{"opaque", 0xffu, 2}, Case{"translucent", 0x40u, 6}, Case{"clear", 0u, 6}}) {
        SCOPED_TRACE(c.what);
        engine::PixelData in;
        in.width = 7;
        in.height = 3;
        // At i = 20 the colour is 0xc8dcf0, so no byte carries into the next and the alpha stays
        // 0xff.
        for (uint32_t i = 0; i < 21; ++i) in.pixels.push_back(0xff000000u | (i * 0x0a0b0cu));
        in.pixels[5] = (in.pixels[5] & 0x00ffffffu) | (c.alphaOfOne << 24);
        std::vector<unsigned char> png;
        ASSERT_TRUE(platform::EncodePng(in, png));
        ASSERT_GT(png.size(), 26u);
        // The colour type follows the 8-byte signature, 8 bytes of chunk length and name, width,
        // height and bit depth: 8 + 8 + 4 + 4 + 1 = 25.
        EXPECT_EQ(png[25], c.colourType);
        auto out = platform::DecodeImage(std::string(png.begin(), png.end()));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->width, 7);
        EXPECT_EQ(out->height, 3);
        // The colour under a fully clear pixel need not survive, so only its alpha is checked
        // before the pixel is evened out for the whole comparison.
        if (c.alphaOfOne == 0) {
            EXPECT_EQ(out->pixels[5] >> 24, 0u);
            out->pixels[5] = in.pixels[5];
        }
        EXPECT_EQ(out->pixels, in.pixels);
    }
}

TEST(PngEncodeTest, PixelsThatMakeNoPictureAreRefused) {
    engine::PixelData empty;
    engine::PixelData wrongCount{4, 4, std::vector<uint32_t>(15, 0xffffffffu)};
    engine::PixelData noHeight{4, 0, {}};
    for (const engine::PixelData* bad : {&empty, &wrongCount, &noHeight}) {
        // Starts with bytes in it to show that a refusal empties the output.
        std::vector<unsigned char> png{1, 2, 3};
        EXPECT_FALSE(platform::EncodePng(*bad, png));
        EXPECT_TRUE(png.empty());
    }
}
