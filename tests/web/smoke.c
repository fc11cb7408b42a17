/* Proves that the browser build's libraries link and run together: an SDL
 * window with a renderer, text through SDL_ttf (with harfbuzz shaping), a PNG
 * through SDL_image (loaded, saved and loaded again), SDL_mixer's audio with a
 * raw chunk, and SQLite on the in-memory file system. It then draws every
 * frame until a finger touches the canvas. The page's smokeResult holds the
 * checks ("name": "ok" or the failure) and, once a tap arrived, "tap": the
 * finger's position in 0..1. tests/web/smoke.mjs reads it. */
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>
#include <emscripten.h>
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>

static char result[4096] = "{";
static int failures;
static SDL_Renderer* renderer;
static SDL_Texture* text;
static SDL_Rect textBox;

static void Check(const char* name, int ok, const char* why) {
    char item[512];
    snprintf(item, sizeof item, "%s\"%s\":\"%s\"", result[1] ? "," : "", name, ok ? "ok" : why);
    strncat(result, item, sizeof result - strlen(result) - 2);
    if (!ok) ++failures;
}

static void Publish(void) {
    char out[sizeof result + 2];
    snprintf(out, sizeof out, "%s}", result);
    EM_ASM({ globalThis.smokeResult = JSON.parse(UTF8ToString($0)); }, out);
}

static void Fonts(void) {
    if (TTF_Init() != 0) {
        Check("ttf", 0, TTF_GetError());
        return;
    }
    TTF_Font* font = TTF_OpenFont("/assets/DejaVuSans.ttf", 32);
    if (!font) {
        Check("ttf", 0, TTF_GetError());
        return;
    }
    /* Setting a script only succeeds when SDL_ttf was built with harfbuzz. */
    Check("harfbuzz", TTF_SetFontScriptName(font, "Latn") == 0, "SDL_ttf has no harfbuzz");
    SDL_Color white = {255, 255, 255, 255};
    SDL_Surface* s = TTF_RenderUTF8_Blended(font, "Ornamo \xc3\xa9\xc3\xa8 0123", white);
    Check("ttf", s && s->w > 100 && s->h > 20, s ? "text surface too small" : TTF_GetError());
    if (s) {
        text = SDL_CreateTextureFromSurface(renderer, s);
        textBox = (SDL_Rect){20, 20, s->w, s->h};
        SDL_FreeSurface(s);
    }
    TTF_CloseFont(font);
}

static Uint32 PixelAt(SDL_Surface* s, int x, int y) {
    Uint32 p;
    memcpy(&p, (Uint8*)s->pixels + y * s->pitch + x * 4, 4);
    Uint8 r, g, b, a;
    SDL_GetRGBA(p, s->format, &r, &g, &b, &a);
    return (Uint32)r << 24 | (Uint32)g << 16 | (Uint32)b << 8 | a;
}

/* probe.png is 3 x 2: red, green, blue over white, black, (10, 20, 30, 128). */
static int ProbeOk(SDL_Surface* loaded) {
    if (!loaded || loaded->w != 3 || loaded->h != 2) return 0;
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    if (!s) return 0;
    const Uint32 want[6] = {0xff0000ff, 0x00ff00ff, 0x0000ffff, 0xffffffff, 0x000000ff, 0x0a141e80};
    int ok = 1;
    for (int i = 0; i < 6; ++i) ok &= PixelAt(s, i % 3, i / 3) == want[i];
    SDL_FreeSurface(s);
    return ok;
}

static void Images(void) {
    const int flags = IMG_INIT_PNG | IMG_INIT_JPG;
    Check("image_init", (IMG_Init(flags) & flags) == flags, IMG_GetError());
    SDL_Surface* png = IMG_Load("/assets/probe.png");
    Check("png_load", ProbeOk(png), png ? "wrong pixels" : IMG_GetError());
    if (!png) return;
    /* Saved to memory and read back: the PNG writer is SDL_image's own. */
    char buffer[4096];
    SDL_RWops* out = SDL_RWFromMem(buffer, sizeof buffer);
    int saved = IMG_SavePNG_RW(png, out, 0) == 0;
    Sint64 size = SDL_RWtell(out);
    SDL_RWclose(out);
    SDL_Surface* again = saved ? IMG_LoadPNG_RW(SDL_RWFromConstMem(buffer, (int)size)) : NULL;
    Check("png_save", saved && ProbeOk(again), saved ? "the saved PNG reads back wrong" : IMG_GetError());
    SDL_FreeSurface(again);
    SDL_FreeSurface(png);
}

static void Sound(void) {
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        Check("mixer", 0, Mix_GetError());
        return;
    }
    static Uint8 silence[4096];
    Mix_Chunk* chunk = Mix_QuickLoad_RAW(silence, sizeof silence);
    int frequency = 0, channels = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&frequency, &format, &channels);
    Check("mixer", chunk && frequency > 0 && channels == 2 && Mix_PlayChannel(-1, chunk, 0) >= 0,
          Mix_GetError());
}

static void Database(void) {
    sqlite3* db = NULL;
    int ok = sqlite3_open("/tmp/smoke.db", &db) == SQLITE_OK;
    ok = ok && sqlite3_exec(db, "create table prefs(key text primary key, value);"
                                "insert into prefs values('best', 1200);", NULL, NULL, NULL) == SQLITE_OK;
    sqlite3_stmt* st = NULL;
    ok = ok && sqlite3_prepare_v2(db, "select value from prefs where key = 'best'", -1, &st, NULL) == SQLITE_OK;
    ok = ok && sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == 1200;
    Check("sqlite", ok, db ? sqlite3_errmsg(db) : "no database");
    sqlite3_finalize(st);
    sqlite3_close(db);
}

static void Frame(void) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_FINGERDOWN) {
            char item[128];
            snprintf(item, sizeof item, "%s\"tap\":[%.4f,%.4f]", result[1] ? "," : "", e.tfinger.x, e.tfinger.y);
            strncat(result, item, sizeof result - strlen(result) - 2);
            Publish();
        }
    }
    SDL_SetRenderDrawColor(renderer, 6, 8, 18, 255);
    SDL_RenderClear(renderer);
    SDL_SetRenderDrawColor(renderer, failures ? 200 : 40, failures ? 40 : 180, 60, 255);
    SDL_Rect bar = {20, 80, 200, 40};
    SDL_RenderFillRect(renderer, &bar);
    if (text) SDL_RenderCopy(renderer, text, NULL, &textBox);
    SDL_RenderPresent(renderer);
}

int main(void) {
    /* Taps stay finger events; no mouse events are made of them. */
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_EVENTS) != 0) {
        Check("sdl", 0, SDL_GetError());
        Publish();
        return 1;
    }
    const int w = EM_ASM_INT({ return window.innerWidth; }), h = EM_ASM_INT({ return window.innerHeight; });
    SDL_Window* win = SDL_CreateWindow("smoke", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                       SDL_WINDOW_ALLOW_HIGHDPI);
    renderer = win ? SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED) : NULL;
    SDL_RendererInfo info = {0};
    if (renderer) SDL_GetRendererInfo(renderer, &info);
    Check("sdl", renderer && strcmp(info.name, "opengles2") == 0,
          renderer ? "the renderer is not the accelerated one" : SDL_GetError());
    if (!renderer) {
        Publish();
        return 1;
    }
    Fonts();
    Images();
    Sound();
    Database();
    Publish();
    emscripten_set_main_loop(Frame, 0, 1);
    return 0;
}
