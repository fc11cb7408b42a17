#include "platform/desktop/WindowPresent.h"

#include <SDL.h>

#include <cstring>
#include <string_view>

#include "engine/Log.h"

namespace platform {

namespace {
// GLX's name for a context's screen (glXQueryContext).
constexpr int GLX_SCREEN_ATTRIBUTE = 0x800C;

// Whether the space-separated `list` holds `name`.
bool Lists(const char* list, std::string_view name) {
    if (!list) return false;
    std::string_view rest(list);
    while (!rest.empty()) {
        const size_t end = rest.find(' ');
        if (rest.substr(0, end) == name) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}
}  // namespace

WindowPresent::WindowPresent(SDL_Renderer* renderer) : renderer_(renderer) {
    SDL_RendererInfo info{};
    const char* video = SDL_GetCurrentVideoDriver();
    if (SDL_GetRendererInfo(renderer_, &info) != 0 || !info.name || std::strcmp(info.name, "opengl") != 0 || !video ||
        std::strcmp(video, "x11") != 0)
        return;
    // The GL renderer's context is current on this thread from its creation on.
    using GetDisplay = void* (*)();
    using GetDrawable = unsigned long (*)();
    using GetContext = void* (*)();
    using QueryContext = int (*)(void*, void*, int, int*);
    using QueryExtensions = const char* (*)(void*, int);
    const auto getDisplay = reinterpret_cast<GetDisplay>(SDL_GL_GetProcAddress("glXGetCurrentDisplay"));
    const auto getDrawable = reinterpret_cast<GetDrawable>(SDL_GL_GetProcAddress("glXGetCurrentDrawable"));
    const auto getContext = reinterpret_cast<GetContext>(SDL_GL_GetProcAddress("glXGetCurrentContext"));
    const auto queryContext = reinterpret_cast<QueryContext>(SDL_GL_GetProcAddress("glXQueryContext"));
    const auto queryExtensions = reinterpret_cast<QueryExtensions>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
    if (!getDisplay || !getDrawable || !getContext || !queryContext || !queryExtensions) return;
    void* display = getDisplay();
    void* context = getContext();
    const unsigned long drawable = getDrawable();
    int screen = 0;
    if (!display || !context || drawable == 0 || queryContext(display, context, GLX_SCREEN_ATTRIBUTE, &screen) != 0)
        return;
    // A function of that name is handed out whether the screen has it or not: its list says.
    if (!Lists(queryExtensions(display, screen), "GLX_MESA_copy_sub_buffer")) return;
    copy_ = reinterpret_cast<CopySubBuffer>(SDL_GL_GetProcAddress("glXCopySubBufferMESA"));
    if (!copy_) return;
    display_ = display;
    drawable_ = drawable;
    engine::Log::Info("the window is drawn again only where it changes");
}

void WindowPresent::Present(const std::vector<PixelRect>& drawn) {
    if (!copy_) {
        SDL_RenderPresent(renderer_);
        return;
    }
    // What the renderer queued reaches the back buffer, then its regions the screen.
    SDL_RenderFlush(renderer_);
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    for (const PixelRect& r : drawn) copy_(display_, drawable_, r.x, h - r.y - r.h, r.w, r.h);
}

}  // namespace platform
