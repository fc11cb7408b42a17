/*
 * Draws the engine's scene with a temporary software renderer into a surface in memory and saves
 * that as a PNG, so it needs no window.
 */
#include "engine/Screenshot.h"

#include <SDL.h>
#include <SDL_image.h>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Renderer.h"

namespace engine {

bool RenderToPng(Engine& engine, int width, int height, const std::string& path) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return false;
    bool ok = false;
    if (SDL_Renderer* sr = SDL_CreateSoftwareRenderer(surface)) {
        {
            // Scoped so that it is destroyed before SDL_DestroyRenderer frees the sr it was built
            // on.
            Renderer renderer(sr);
            renderer.DrawScene(engine);
        }
        SDL_RenderPresent(sr);
        SDL_DestroyRenderer(sr);
        ok = IMG_SavePNG(surface, path.c_str()) == 0;
        if (!ok) Log::Error("screenshot could not be written to " + path + ": " + IMG_GetError());
    }
    SDL_FreeSurface(surface);
    return ok;
}

}  // namespace engine
