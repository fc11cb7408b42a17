/*
 * Turns PNG and JPEG bytes into tightly packed RGBA pixels, and pixels into sprites. DecodeImage
 * reads the size from the header first and refuses what is too large, then hands PNG to libpng
 * where that is built in and everything else to SDL_image. DecodeImageFile reads a whole file and
 * takes the same path. Every failure comes back as an empty optional. The sprite makers take
 * ownership of the pixels, and the rounded one only lowers alpha in the corners before passing
 * them on.
 */
#include "platform/render/ImageDecode.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#if ORNAMO_LIBPNG
#include <png.h>
#endif

#include "engine/Log.h"
#include "platform/render/SdlLog.h"

namespace platform {

namespace {

struct RwDeleter {
    void operator()(SDL_RWops* rw) const { SDL_RWclose(rw); }
};
struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using RwPtr = std::unique_ptr<SDL_RWops, RwDeleter>;
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

enum class Format { None, Png, Jpeg };

// Built byte by byte, so the host's own byte order does not matter: 00 00 01 00 gives 256.
uint32_t BigEndian32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// The picture's size from its header, so that a hostile header cannot make the decoder
// allocate a huge surface. JPEG: walks the segments to the first start-of-frame.
bool HeaderSize(std::string_view bytes, Format& format, uint32_t& width, uint32_t& height) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    static const unsigned char PNG_MAGIC[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The fixed PNG start: 8 bytes of signature, 4 of chunk length, "IHDR", then width at 16 and
    // height at 20, so 24 bytes are enough.
    if (n >= 24 && std::memcmp(p, PNG_MAGIC, 8) == 0 && std::memcmp(p + 12, "IHDR", 4) == 0) {
        format = Format::Png;
        width = BigEndian32(p + 16);
        height = BigEndian32(p + 20);
        return true;
    }
    if (n >= 4 && p[0] == 0xff && p[1] == 0xd8) {
        size_t i = 2;
        while (i + 4 <= n) {
            if (p[i] != 0xff) return false;
            const unsigned char marker = p[i + 1];
            if (marker == 0xff) {  // fill byte
                ++i;
                continue;
            }
            // These markers stand alone with no length after them, so only their two bytes are
            // skipped.
            if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
                i += 2;
                continue;
            }
            // The length counts its own two bytes but not the marker's. A segment at 2 with length
            // 16 is followed by one at 2 + 2 + 16 = 20; a length below 2 is malformed.
            const size_t length = (size_t{p[i + 2]} << 8) | p[i + 3];
            if (length < 2) return false;
            const bool startOfFrame =
                marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
            if (startOfFrame) {
                // After marker and length comes one byte of sample precision, then height and
                // width, two bytes each: the last byte read is i + 8.
                if (i + 9 > n) return false;
                format = Format::Jpeg;
                height = (uint32_t{p[i + 5]} << 8) | p[i + 6];
                width = (uint32_t{p[i + 7]} << 8) | p[i + 8];
                return true;
            }
            i += 2 + length;
        }
    }
    return false;
}

bool InitImageOnce() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        // Routed before IMG_Init, so that what SDL logs while loading the codecs already goes the
        // new way.
        RouteSdlLog();
        // True when at least one of the two codecs came up; a missing one shows later as a failed
        // decode.
        ok = (IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG) & (IMG_INIT_PNG | IMG_INIT_JPG)) != 0;
    });
    return ok;
}

#if ORNAMO_LIBPNG
// PNG through libpng's own reader rather than SDL_image's: SDL_image leaves libpng's
// warnings to its default handler, which writes them to stderr with no level ("libpng
// warning: IDAT: Too much image data"). This reader keeps them, and they go to the log.
std::optional<engine::PixelData> DecodePng(std::string_view bytes, int maxSide) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // A picture that cannot be read is the caller's to report, as with every other decoder.
    const auto fail = [&image] {
        png_image_free(&image);
        return std::nullopt;
    };
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return fail();
    // libpng's own reading of the size is held to the same limit before anything is allocated. The
    // casts rely on maxSide being at least 1, which DecodeImage has checked.
    if (image.width == 0 || image.height == 0 || image.width > static_cast<png_uint_32>(maxSide) ||
        image.height > static_cast<png_uint_32>(maxSide)) {
        png_image_free(&image);
        return std::nullopt;
    }
    // Set before the read finishes: it makes libpng convert every kind of PNG, palette and grey
    // included, to four bytes a pixel.
    image.format = PNG_FORMAT_RGBA;
    engine::PixelData out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    static_assert(sizeof(out.pixels[0]) == 4, "a pixel is four bytes, R, G, B, A");
    // A row stride of 0 means rows without padding, which is how `out.pixels` is laid out.
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return fail();
    if ((image.warning_or_error & PNG_IMAGE_WARNING) != 0)
        engine::Log::Warning("libpng: " + engine::Log::Outside(image.message));
    png_image_free(&image);
    return out;
}
#endif

}  // namespace

std::optional<engine::PixelData> DecodeImage(std::string_view bytes, int maxSide) {
    Format format = Format::None;
    uint32_t width = 0, height = 0;
    if (!HeaderSize(bytes, format, width, height)) return std::nullopt;
    // Checked before the cast below, where a negative limit would turn into a huge unsigned one.
    if (maxSide < 1) return std::nullopt;
    const auto side = static_cast<uint32_t>(maxSide);
    if (width == 0 || height == 0 || width > side || height > side) return std::nullopt;
    if (!InitImageOnce()) return std::nullopt;
#if ORNAMO_LIBPNG
    if (format == Format::Png) return DecodePng(bytes, maxSide);
#endif

    // Reads `bytes` in place, so they must outlive the decoding. The loaders below leave the
    // stream open, and RwPtr closes it.
    RwPtr rw(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())));
    if (!rw) return std::nullopt;
    SurfacePtr decoded(format == Format::Png ? IMG_LoadPNG_RW(rw.get()) : IMG_LoadJPG_RW(rw.get()));
    if (!decoded) return std::nullopt;
    // The header and the decoder must agree; a picture that grew on the way is refused too.
    if (decoded->w <= 0 || decoded->h <= 0 || decoded->w > maxSide || decoded->h > maxSide) return std::nullopt;
    // RGBA32 names the order of the bytes in memory, R first, on any host.
    SurfacePtr rgba(SDL_ConvertSurfaceFormat(decoded.get(), SDL_PIXELFORMAT_RGBA32, 0));
    if (!rgba) return std::nullopt;

    engine::PixelData out;
    out.width = rgba->w;
    out.height = rgba->h;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    if (SDL_MUSTLOCK(rgba.get())) SDL_LockSurface(rgba.get());
    // Copied row by row, as a surface's pitch may be more than width * 4 while the output has no
    // padding.
    const auto* src = static_cast<const unsigned char*>(rgba->pixels);
    for (int y = 0; y < out.height; ++y)
        std::memcpy(&out.pixels[static_cast<size_t>(y) * out.width], src + static_cast<size_t>(y) * rgba->pitch,
                    static_cast<size_t>(out.width) * 4);
    if (SDL_MUSTLOCK(rgba.get())) SDL_UnlockSurface(rgba.get());
    return out;
}

// A file that gives no bytes fails in HeaderSize, as damaged data does.
std::optional<engine::PixelData> DecodeImageFile(const std::string& path, int maxSide) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    // A folder opens but cannot be read: the stream notes it and stays empty.
    bytes << in.rdbuf();
    // A copy: the browser build's standard library has no ostringstream::view.
    return DecodeImage(bytes.str(), maxSide);
}

engine::SpritePtr SpriteFromPixels(std::string name, engine::PixelData pixels) {
    auto sprite = std::make_shared<engine::Sprite>();
    sprite->name = std::move(name);
    // Taken before the pixels are moved away below; a 200 by 100 picture gives 2. Without a height
    // the aspect falls back to 1.
    sprite->aspect = pixels.height > 0 ? static_cast<float>(pixels.width) / pixels.height : 1.0f;
    auto shared = std::make_shared<const engine::PixelData>(std::move(pixels));
    // The requested size is ignored, and each call returns a fresh copy. Copies of the function
    // share the one stored picture.
    sprite->generate = [shared](int) { return *shared; };
    return sprite;
}

engine::SpritePtr RoundedSpriteFromPixels(std::string name, engine::PixelData pixels, float radius) {
    const int w = pixels.width, h = pixels.height;
    // Pixels that do not match their stated size are left unrounded, since the loop would index
    // past them.
    if (w > 0 && h > 0 && pixels.pixels.size() == static_cast<size_t>(w) * h) {
        const float r = std::clamp(radius, 0.0f, 0.5f) * static_cast<float>(std::min(w, h));
        for (int y = 0; y < h; ++y) {
            // Distance into the corner's square, from the pixel's centre.
            const float py = static_cast<float>(y) + 0.5f;
            // Zero in the rows between the corners, which are skipped whole. A radius of 0 makes
            // this zero everywhere, so nothing changes.
            const float dy = std::max({0.0f, r - py, py - (static_cast<float>(h) - r)});
            if (dy <= 0.0f) continue;
            for (int x = 0; x < w; ++x) {
                const float px = static_cast<float>(x) + 0.5f;
                const float dx = std::max({0.0f, r - px, px - (static_cast<float>(w) - r)});
                if (dx <= 0.0f) continue;
                // In a 100 by 100 picture with radius 0.5, r is 50. Pixel (0, 0) has dx = dy =
                // 49.5, lies about 20 beyond the curve and keeps nothing; a centre right on the
                // curve keeps half, alpha 255 becoming 128.
                const float outside = std::sqrt(dx * dx + dy * dy) - r;  // > 0 beyond the curve
                const float keep = std::clamp(0.5f - outside, 0.0f, 1.0f);
                uint32_t& p = pixels.pixels[static_cast<size_t>(y) * w + x];
                const auto alpha = static_cast<uint32_t>(std::lround(static_cast<float>(p >> 24) * keep));
                p = (p & 0x00ffffffu) | (alpha << 24);
            }
        }
    }
    return SpriteFromPixels(std::move(name), std::move(pixels));
}

}  // namespace platform
