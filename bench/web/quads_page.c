/* What a picture of a given make costs the browser's WebGL, without the game: the bare page
 * (bench/web/bare_page.c) drawing, at every frame, what the address's query asks for, through
 * the same SDL renderer the game draws with:
 *   layer=1      a picture of the whole canvas (a target texture drawn once) copied first,
 *                unblended, as the game's kept layer is;
 *   quads=N      N textured quads (default 0), each w x h pixels (default 975 x 143, a board
 *                row on a 1170-pixel-wide canvas), blended, in rows down the canvas and moved
 *                a pixel a frame, as rows scroll;
 *   textures=T   drawn from T textures in turn (default 1; SDL makes one draw call of a run
 *                of quads of one texture);
 *   clip=1       the quads clipped to the middle half of the canvas, as a list is.
 * With no query it draws what the bare page draws. bench/web/scroll-profile.mjs measures it
 * (its cases `quads?...`). */
#include <SDL.h>
#include <emscripten.h>
#include <stdio.h>
#include <stdlib.h>

static SDL_Renderer* r;
static SDL_Texture* layer;
static SDL_Texture* textures[64];
static int w, h, quads, count = 1, qw = 975, qh = 143, clip, frame;

static int Query(const char* name, int otherwise) {
    return EM_ASM_INT({
        const v = new URLSearchParams(location.search).get(UTF8ToString($0));
        return v === null ? $1 : Number(v) | 0;
    }, name, otherwise);
}

static SDL_Texture* Made(int tw, int th, Uint32 colour) {
    Uint32* px = malloc((size_t)tw * th * 4);
    for (int i = 0; i < tw * th; ++i) px[i] = (i % tw) < 4 ? 0x00000000u : colour;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(px, tw, th, 32, tw * 4, SDL_PIXELFORMAT_ABGR8888);
    SDL_Texture* t = SDL_CreateTextureFromSurface(r, s);
    SDL_FreeSurface(s);
    free(px);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    return t;
}

static void Frame(void) {
    SDL_Event e;
    while (SDL_PollEvent(&e))
        if (e.type == SDL_QUIT) emscripten_cancel_main_loop();
    if (layer) {
        SDL_RenderCopy(r, layer, NULL, NULL);
    } else {
        SDL_SetRenderDrawColor(r, 6, 8, 18, 255);
        SDL_RenderClear(r);
    }
    if (quads == 0) {
        SDL_Rect box = {w / 4, h / 4, w / 2, h / 8};
        SDL_SetRenderDrawColor(r, 200, 80, 40, 255);
        SDL_RenderFillRect(r, &box);
    }
    if (clip) {
        SDL_Rect c = {0, h / 4, w, h / 2};
        SDL_RenderSetClipRect(r, &c);
    }
    const int shift = frame++ % qh;
    for (int i = 0; i < quads; ++i) {
        SDL_Rect dst = {(w - qw) / 2, (i * (qh + 8) + shift) % (h + qh) - qh, qw, qh};
        SDL_RenderCopy(r, textures[i % count], NULL, &dst);
    }
    if (clip) SDL_RenderSetClipRect(r, NULL);
    SDL_RenderPresent(r);
    if (frame == 1) EM_ASM({ globalThis.bareFirstFrame = performance.now(); });
}

int main(void) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return 1;
    w = EM_ASM_INT({ return window.innerWidth; });
    h = EM_ASM_INT({ return window.innerHeight; });
    SDL_Window* win = SDL_CreateWindow("quads", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!win) return 1;
    r = SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED);
    if (!r) return 1;
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    SDL_GetRendererOutputSize(r, &w, &h);
    quads = Query("quads", 0);
    count = Query("textures", 1);
    if (count < 1) count = 1;
    if (count > 64) count = 64;
    qw = Query("w", qw);
    qh = Query("h", qh);
    clip = Query("clip", 0);
    for (int i = 0; i < count; ++i) textures[i] = Made(qw, qh, 0xc0000000u | (Uint32)(0x102030 * (i + 1) & 0xffffff));
    if (Query("layer", 0)) {
        layer = SDL_CreateTexture(r, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, w, h);
        SDL_SetRenderTarget(r, layer);
        SDL_SetRenderDrawColor(r, 20, 30, 60, 255);
        SDL_RenderClear(r);
        SDL_Rect box = {w / 8, h / 8, w * 3 / 4, h * 3 / 4};
        SDL_SetRenderDrawColor(r, 40, 60, 120, 255);
        SDL_RenderFillRect(r, &box);
        SDL_SetRenderTarget(r, NULL);
        SDL_SetTextureBlendMode(layer, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(layer, SDL_ScaleModeNearest);
    }
    emscripten_set_main_loop(Frame, 0, 1);
    return 0;
}
