/* The yardstick of scripts/bench-window: the least a window of the game's size
 * costs. It clears, draws one rectangle and presents at a 60 fps cap, through
 * the same kind of renderer the game asks for. */
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double Wall(void) {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* Where the start-up goes, as the game reports it (scripts/bench-window). */
static void Step(const char* name) { fprintf(stderr, "start step %s %.6f\n", name, Wall()); }

int main(int argc, char** argv) {
    const int w = argc > 1 ? atoi(argv[1]) : 450, h = argc > 2 ? atoi(argv[2]) : 800;
    Step("main");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        fprintf(stderr, "bare: %s\n", SDL_GetError());
        return 1;
    }
    Step("sdl");
    SDL_Window* win = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!win) {
        fprintf(stderr, "bare: %s\n", SDL_GetError());
        return 1;
    }
    Step("window");
    SDL_Renderer* r = SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED);
    if (!r) r = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
    if (!r) {
        fprintf(stderr, "bare: %s\n", SDL_GetError());
        return 1;
    }
    Step("renderer");
    /* Paced like the game: sleep until the next sixtieth of a second is due. */
    const long step = 1000000000L / 60;
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    int first = 1, running = 1;
    while (running) {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_QUIT) running = 0;
        SDL_SetRenderDrawColor(r, 6, 8, 18, 255);
        SDL_RenderClear(r);
        SDL_Rect box = {w / 4, h / 4, w / 2, h / 8};
        SDL_SetRenderDrawColor(r, 200, 80, 40, 255);
        SDL_RenderFillRect(r, &box);
        SDL_RenderPresent(r);
        if (first) {
            fprintf(stderr, "first frame presented %.6f\n", Wall());
            first = 0;
        }
        next.tv_nsec += step;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
    }
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(win);
    SDL_Quit();
    return 0;
}
