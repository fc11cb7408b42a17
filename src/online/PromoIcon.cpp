/*
 * Names, checks and decodes icons, from an address or raw bytes to a sprite. CacheName turns an
 * address into a file name, while IsLoopback and IsPlainPackageId are pure text checks that refuse
 * whatever they can't parse. Decode accepts PNG or JPEG bytes within the size limits and yields
 * tightly packed 32-bit pixels, which MakeSprite wraps for the renderer. Failures come back as
 * false or an empty optional. The one state kept between calls is the result of setting up
 * SDL_image.
 */
#include "online/PromoIcon.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace KestrelGame::PromoIcon {

namespace {

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

// FNV-1a over 128 bits, as 32 hex digits: wide enough that two addresses never meet by chance.
std::string Fnv1a128(std::string_view text) {
    using u128 = unsigned __int128;
    u128 h = (static_cast<u128>(0x6c62272e07bb0142ull) << 64) | 0x62b821756295c58dull;
    // The prime is 2^88 + 0x13b. Each product wraps modulo 2^128, which the hash needs and
    // unsigned arithmetic guarantees.
    const u128 prime = (static_cast<u128>(1) << 88) | 0x13bu;
    for (unsigned char c : text) {
        h ^= c;
        h *= prime;
    }
    // Two zero-padded halves of 16 digits and the terminator make 33, so the hash part of a name
    // always has the same length.
    char hex[33];
    std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(h >> 64),
                  static_cast<unsigned long long>(h));
    return hex;
}

uint32_t BigEndian32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// A PNG's size from its header, read before any pixel is made.
bool PngTooLarge(std::string_view bytes) {
    // Width and height are big-endian at bytes 16 and 20, so the reads below need 24 bytes;
    // anything shorter is refused as well.
    if (bytes.size() < 24) return true;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const uint32_t w = BigEndian32(p + 16), h = BigEndian32(p + 20);
    return w == 0 || h == 0 || w > static_cast<uint32_t>(MAX_ICON_SIDE) || h > static_cast<uint32_t>(MAX_ICON_SIDE);
}

// The static runs IMG_Init once, on the first call, and keeps the answer, so a failure is not
// retried. One of the two formats being available is enough.
bool EnsureImage() {
    static const bool ok = (IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG) & (IMG_INIT_PNG | IMG_INIT_JPG)) != 0;
    return ok;
}

struct RwCloser {
    void operator()(SDL_RWops* rw) const { SDL_RWclose(rw); }
};
struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};

}  // namespace

std::string CacheName(std::string_view address) {
    const auto slash = address.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? address : address.substr(slash + 1);
    // Both "." and ".." would pass IsNameChar, so they are ruled out by name. An address ending in
    // a slash has an empty last segment and becomes "icon-" plus the hash.
    bool plain = !last.empty() && last.size() <= MAX_NAME && last != "." && last != "..";
    for (char c : last) plain = plain && IsNameChar(c);
    // The hash of the whole address keeps two addresses apart even when their last segments
    // match; the segment itself only makes the folder readable.
    const std::string hash = Fnv1a128(address);
    return plain ? hash + "-" + std::string(last) : "icon-" + hash;
}

bool IsLoopback(std::string_view address) {
    const auto scheme = address.find("://");
    if (scheme == std::string_view::npos) return false;
    std::string_view rest = address.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    std::string_view host;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return false;
        host = rest.substr(1, close - 1);
        return host == "::1";
    }
    host = rest.substr(0, rest.find(':'));
    if (host == "localhost") return true;
    // 127.0.0.0/8, written as four decimal parts.
    if (host.substr(0, 4) != "127.") return false;
    int parts = 0;
    size_t i = 0;
    // Running while i equals the size lets a trailing dot yield an empty part, which is refused.
    // "127.1" has two parts and fails the final count.
    while (i <= host.size()) {
        const size_t end = std::min(host.find('.', i), host.size());
        const std::string_view part = host.substr(i, end - i);
        if (part.empty() || part.size() > 3) return false;
        int v = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        if (v > 255) return false;
        ++parts;
        i = end + 1;
    }
    return parts == 4;
}

bool IsPlainPackageId(std::string_view id) {
    if (id.empty() || id.size() > 255) return false;
    int words = 0;
    size_t i = 0;
    // Each dot-separated word must start with a letter: "com.example" passes, "com.1x" and "com."
    // fail, and "game" alone falls short of two words.
    while (i <= id.size()) {
        const size_t end = std::min(id.find('.', i), id.size());
        const std::string_view word = id.substr(i, end - i);
        if (word.empty()) return false;
        for (char c : word)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
        const char first = word.front();
        if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return false;
        ++words;
        i = end + 1;
    }
    return words >= 2;
}

std::optional<engine::PixelData> Decode(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > MAX_ICON_BYTES || !EnsureImage()) return std::nullopt;
    // SDL reads straight from the caller's memory without copying it, so bytes must stay alive
    // until loading is done.
    std::unique_ptr<SDL_RWops, RwCloser> rw(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())));
    if (!rw) return std::nullopt;
    const char* type = nullptr;
    if (IMG_isPNG(rw.get())) {
        if (PngTooLarge(bytes)) return std::nullopt;
        type = "PNG";
    } else if (IMG_isJPG(rw.get())) {
        type = "JPG";
    } else {
        return std::nullopt;
    }
    // The 0 leaves the stream open, because rw closes it; a 1 here would close it twice.
    std::unique_ptr<SDL_Surface, SurfaceFree> loaded(IMG_LoadTyped_RW(rw.get(), 0, type));
    if (!loaded || loaded->w <= 0 || loaded->h <= 0 || loaded->w > MAX_ICON_SIDE || loaded->h > MAX_ICON_SIDE)
        return std::nullopt;
    // On a little-endian machine ABGR8888 lies in memory as the bytes R, G, B, A.
    std::unique_ptr<SDL_Surface, SurfaceFree> rgba(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_ABGR8888, 0));
    if (!rgba) return std::nullopt;
    engine::PixelData px;
    px.width = rgba->w;
    px.height = rgba->h;
    px.pixels.resize(static_cast<size_t>(px.width) * static_cast<size_t>(px.height));
    SDL_LockSurface(rgba.get());
    for (int y = 0; y < px.height; ++y) {
        // A surface row may be padded beyond width * 4 bytes, so rows are found by pitch and
        // copied one at a time into the unpadded buffer.
        const auto* row = static_cast<const uint8_t*>(rgba->pixels) + static_cast<ptrdiff_t>(y) * rgba->pitch;
        std::memcpy(&px.pixels[static_cast<size_t>(y) * static_cast<size_t>(px.width)], row,
                    static_cast<size_t>(px.width) * 4);
    }
    SDL_UnlockSurface(rgba.get());
    return px;
}

engine::SpritePtr MakeSprite(std::string name, engine::PixelData pixels) {
    auto sprite = std::make_shared<engine::Sprite>();
    sprite->name = std::move(name);
    // The aspect has to be read before pixels is moved from below. A 200 by 100 picture gives 2.0.
    sprite->aspect = pixels.height > 0 ? static_cast<float>(pixels.width) / static_cast<float>(pixels.height) : 1.0f;
    auto shared = std::make_shared<const engine::PixelData>(std::move(pixels));
    // The picture keeps its own size; the renderer scales it to the tile.
    sprite->generate = [shared](int) { return *shared; };
    return sprite;
}

}  // namespace KestrelGame::PromoIcon
