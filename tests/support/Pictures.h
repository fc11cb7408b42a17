#pragma once
#include <SDL.h>
#include <SDL_image.h>

#include <string>
#include <vector>

namespace support {

// A picture of w x h pixels of one colour, encoded as PNG (or JPEG) in memory.
inline std::string EncodePicture(int w, int h, bool jpeg = false, uint32_t rgba = 0xff3366ccu) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!s) return {};
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, rgba >> 24, (rgba >> 16) & 0xff, (rgba >> 8) & 0xff, rgba & 0xff));
    std::vector<char> buffer(static_cast<size_t>(w) * h * 4 + 65536);
    SDL_RWops* rw = SDL_RWFromMem(buffer.data(), static_cast<int>(buffer.size()));
    const int rc = jpeg ? IMG_SaveJPG_RW(s, rw, 0, 90) : IMG_SavePNG_RW(s, rw, 0);
    const Sint64 size = SDL_RWtell(rw);
    SDL_RWclose(rw);
    SDL_FreeSurface(s);
    if (rc != 0 || size <= 0) return {};
    return std::string(buffer.data(), static_cast<size_t>(size));
}

}  // namespace support
