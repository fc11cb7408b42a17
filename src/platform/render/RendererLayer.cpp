#include <SDL.h>

#include <cstddef>

#include "platform/render/RenderDetail.h"
#include "platform/render/Renderer.h"

// The kept layer: a leading run of draws that stays the same from picture to
// picture, composed once into a texture and drawn as one copy.
namespace platform {

bool Renderer::BuildLayer(size_t count, int w, int h) {
    if (!layer_ || layerW_ != w || layerH_ != h) {
        layer_.reset();
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer_, &info);
        const Uint32 format = info.num_texture_formats > 0 ? info.texture_formats[0] : Uint32{SDL_PIXELFORMAT_ARGB8888};
        layer_.reset(SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_TARGET, w, h));
        if (!layer_) return false;
        layerW_ = w;
        layerH_ = h;
    }
    SDL_Texture* const target = SDL_GetRenderTarget(renderer_);
    if (SDL_SetRenderTarget(renderer_, layer_.get()) != 0) return false;
    Clear();
    const size_t draws = lastDraws_;
    Execute(0, count);
    lastDraws_ = draws;
    SDL_SetRenderTarget(renderer_, target);
    // Copied pixel for pixel over the cleared screen: no blending, no filtering.
    SDL_SetTextureBlendMode(layer_.get(), SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(layer_.get(), SDL_ScaleModeNearest);
    layerOf_.assign(commands_.begin(), commands_.begin() + static_cast<std::ptrdiff_t>(count));
    layerCount_ = count;
    return true;
}

}  // namespace platform
