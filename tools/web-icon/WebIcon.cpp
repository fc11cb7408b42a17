// Writes the game's icon (art/AppIcon.h) as a PNG: the browser build's home-screen
// icons, plain and maskable, and the desktop's icons at every size they are shown.
//   web-icon SIZE FILE.png [maskable]
#include <SDL.h>
#include <SDL_image.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "art/AppIcon.h"

int main(int argc, char** argv) {
    const bool maskable = argc == 4 && std::string(argv[3]) == "maskable";
    if (argc != 3 && !maskable) {
        std::fprintf(stderr, "usage: web-icon SIZE FILE.png [maskable]\n");
        return 2;
    }
    const int size = std::atoi(argv[1]);
    if (size < 16 || size > 4096) {
        std::fprintf(stderr, "web-icon: SIZE must be from 16 to 4096\n");
        return 2;
    }
    try {
        art::Pixmap icon = art::MakeAppIcon(size, maskable);
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon.pixels.data(), size, size, 32, size * 4,
                                                                  SDL_PIXELFORMAT_RGBA32);
        if (!surface || IMG_SavePNG(surface, argv[2]) != 0) {
            std::fprintf(stderr, "web-icon: %s cannot be written: %s\n", argv[2], SDL_GetError());
            if (surface) SDL_FreeSurface(surface);
            return 1;
        }
        SDL_FreeSurface(surface);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "web-icon: %s\n", e.what());
        return 1;
    }
    return 0;
}
