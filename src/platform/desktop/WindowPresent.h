#pragma once
#include <vector>

#include "platform/render/Renderer.h"

struct SDL_Renderer;

namespace platform {

// Puts the window's picture on the screen. Where the window's GL can copy a
// part of its back buffer to the screen and leave the back buffer as it is
// (GLX_MESA_copy_sub_buffer), only the regions drawn again are copied, and the
// back buffer keeps the whole picture for the next one; elsewhere each
// picture is presented whole, after which the back buffer holds nothing known.
class WindowPresent {
public:
    explicit WindowPresent(SDL_Renderer* renderer);
    // Whether the back buffer keeps the last picture from one present to the next.
    [[nodiscard]] bool KeepsPicture() const { return copy_ != nullptr; }
    // Shows `drawn`, the regions of the output drawn since the last present.
    void Present(const std::vector<PixelRect>& drawn);

private:
    using CopySubBuffer = void (*)(void* display, unsigned long drawable, int x, int y, int w, int h);
    SDL_Renderer* renderer_;
    void* display_ = nullptr;
    unsigned long drawable_ = 0;
    CopySubBuffer copy_ = nullptr;
};

}  // namespace platform
