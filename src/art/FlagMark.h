#pragma once
#include "art/Pixmap.h"
#include "engine/Sprite.h"

namespace art {

// The name of the mark that stands where a flag goes when there is none to show.
inline constexpr const char* FLAG_MARK = "flag_unknown";
// Its proportions: those of the flags it stands among (4:3).
inline constexpr float FLAG_MARK_ASPECT = 4.0f / 3.0f;

// The mark at `height` pixels (its width from FLAG_MARK_ASPECT): a plain slate card with a
// lighter rim and a question mark, in colours of its own (not to be tinted), so it reads as
// "no flag known" on every card it sits on. Throws std::invalid_argument below 1 pixel.
[[nodiscard]] Pixmap PaintFlagMark(int height);

// A new sprite FLAG_MARK that draws PaintFlagMark at the size it is shown.
[[nodiscard]] engine::SpritePtr MakeFlagMarkSprite();

}  // namespace art
