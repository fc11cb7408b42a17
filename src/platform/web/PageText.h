#pragma once
#include "platform/render/OutsideText.h"

namespace platform::web {

// Outside text drawn by the page with the browser's own fonts (a canvas of the
// page's, library_ornamo.js): every script the browser can show, colour emoji,
// nothing downloaded for it.
class PageText final : public OutsideText {
public:
    [[nodiscard]] int Width(const std::string& text, int px, bool bold) override;
    [[nodiscard]] engine::PixelData Draw(const std::string& text, int px, bool bold) override;
};

}  // namespace platform::web
