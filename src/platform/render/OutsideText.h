#pragma once
#include <string>
#include <vector>

#include "engine/Sprite.h"

typedef struct _TTF_Font TTF_Font;

namespace platform {

// Draws the texts the game's own face cannot: names, countries and messages
// from the network in any script, with emoji. On the desktop the system's
// fonts, chosen per character through the font configuration; in the browser
// the page's own fonts.
class OutsideText {
public:
    virtual ~OutsideText() = default;
    // The width in pixels `text` takes at `px` (the font's pixel size).
    [[nodiscard]] virtual int Width(const std::string& text, int px, bool bold) = 0;
    // `text` in white on clear pixels, colour glyphs in their own colours, as
    // RGBA bytes (engine::PixelData, as a sprite's); empty when it cannot.
    [[nodiscard]] virtual engine::PixelData Draw(const std::string& text, int px, bool bold) = 0;
};

// Who draws outside text: the one set (the browser's page), else on the
// desktop the system's fonts; null when there is none (then the game's own
// face draws everything, with boxes for what it lacks).
[[nodiscard]] OutsideText* OutsideTexts();
// Sets who draws it (null: the platform's own again). Not owned.
void SetOutsideTexts(OutsideText* drawer);

// Whether `font` (the game's own face) draws every character of `text` itself:
// no emoji and nothing it lacks. A text it does keeps today's look.
[[nodiscard]] bool OwnFaceDraws(TTF_Font* font, const std::string& text);

// The system's fonts through the font configuration, with a fallback for each
// character (see FallbackFonts.cpp); null where there is no font configuration.
[[nodiscard]] OutsideText* SystemFonts();
// Whether the system's fonts have a face for every cluster of `text` that has
// each of its characters (what the fallback draws with is no box).
[[nodiscard]] bool SystemFontsCover(const std::string& text, bool bold);

}  // namespace platform
