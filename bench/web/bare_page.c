/* The yardstick of the browser build: the least a page of the game's kind
 * costs. Like bench/window/bare_window.c it clears, draws one rectangle and
 * presents, through the same kind of renderer the game asks for, in a window
 * that fills the page; the browser drives the frames. The time of the first
 * presented frame (milliseconds since the page's navigation began) goes to the
 * console and to the page's bareFirstFrame. */
#include <SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>
#include <stdio.h>

static SDL_Renderer* r;
static int w, h, first = 1;

static void Frame(void) {
    SDL_Event e;
    while (SDL_PollEvent(&e))
        if (e.type == SDL_QUIT) emscripten_cancel_main_loop();
    SDL_SetRenderDrawColor(r, 6, 8, 18, 255);
    SDL_RenderClear(r);
    SDL_Rect box = {w / 4, h / 4, w / 2, h / 8};
    SDL_SetRenderDrawColor(r, 200, 80, 40, 255);
    SDL_RenderFillRect(r, &box);
    SDL_RenderPresent(r);
    if (first) {
        const double now = emscripten_get_now();
        fprintf(stderr, "first frame presented %.3f\n", now);
        EM_ASM({ globalThis.bareFirstFrame = $0; }, now);
        first = 0;
    }
}

int main(void) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        fprintf(stderr, "bare: %s\n", SDL_GetError());
        return 1;
    }
    /* The page's size in CSS pixels; the canvas behind it has the device's pixels. */
    w = EM_ASM_INT({ return window.innerWidth; });
    h = EM_ASM_INT({ return window.innerHeight; });
    SDL_Window* win = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!win) {
        fprintf(stderr, "bare: %s\n", SDL_GetError());
        return 1;
    }
    r = SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED);
    if (!r) r = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
    if (!r) {
        fprintf(stderr, "bare: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GetRendererOutputSize(r, &w, &h);
    /* Paced by the browser's display refresh; nothing here ever blocks a frame. */
    emscripten_set_main_loop(Frame, 0, 1);
    return 0;
}
