#include "platform/web/PageText.h"

#include <algorithm>

// library_ornamo.js
extern "C" {
int ornamo_text_width(const char* text, int px, int bold);
int ornamo_text_draw(const char* text, int px, int bold, int* height);
void ornamo_text_copy(void* into);
}

namespace platform::web {

namespace {
// A texture larger than this is not asked for (the longest line a text of the game takes is far less).
constexpr int MAX_SIDE = 4096;
}  // namespace

int PageText::Width(const std::string& text, int px, bool bold) {
    return std::max(0, ornamo_text_width(text.c_str(), px, bold ? 1 : 0));
}

engine::PixelData PageText::Draw(const std::string& text, int px, bool bold) {
    int height = 0;
    const int width = ornamo_text_draw(text.c_str(), px, bold ? 1 : 0, &height);
    engine::PixelData out;
    if (width <= 0 || height <= 0 || width > MAX_SIDE || height > MAX_SIDE) {
        ornamo_text_copy(nullptr);
        return out;
    }
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * height);
    // RGBA bytes, as a sprite's pixels are.
    ornamo_text_copy(out.pixels.data());
    return out;
}

}  // namespace platform::web
