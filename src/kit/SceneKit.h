#pragma once
#include <string>
#include <string_view>

#include "engine/Button.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Math.h"
#include "engine/Placing.h"
#include "engine/Text.h"

// What the scene builders share: the engine's placing kit, and the game's own
// buttons and background on top of it.
namespace scenes {

using engine::AddImage;
using engine::Cover;
using engine::Edge;
using engine::Pin;
using engine::AddText;
using engine::ImageSpec;
using engine::LabelSpec;
using engine::Layout;
using engine::MakeLabel;
using engine::Place;
using engine::Rect;
using engine::TextSpec;

// A finger's room, in layout units. The narrowest phone shows the 720-unit-wide canvas 360 CSS
// pixels wide (two units a pixel), so these hold there and on every wider screen of the
// canvas' shape or taller: every pressable thing at least TOUCH_SIDE on its short side (48 CSS
// pixels), TOUCH_GAP between neighbours (8), and AD_CLEARANCE between an ad and any control (48).
inline constexpr float TOUCH_SIDE = 96;
inline constexpr float TOUCH_GAP = 16;
inline constexpr float AD_CLEARANCE = 96;

// A button: a tinted background card with an icon and/or a caption on it.
struct ButtonSpec {
    std::string name;
    Rect at{};
    std::string_view icon;
    engine::Color background{};
    engine::Color foreground{};
    std::string_view caption;
    std::string_view card = "card_button";
};

engine::Button* MakeButton(engine::Engine& e, engine::Object* parent, ButtonSpec desc);
engine::Button* MakeButton(engine::Engine& e, std::string name, engine::Object* parent, Rect r, std::string_view icon,
                           engine::Color background, engine::Color foreground = {}, std::string_view caption = {},
                           std::string_view card = "card_button");
// A close button whose card of `side` units is centred in a touch area of TOUCH_SIDE (or `side`
// when larger), the area's top right corner at `topRight` of the parent: a small mark on the
// card's corner that a finger still finds.
engine::Button* MakeCloseButton(engine::Engine& e, std::string name, engine::Object* parent, engine::Vec2 topRight,
                                float side, engine::Color background, engine::Color foreground);
// The background, over the whole screen.
engine::Object* MakeBackground(engine::Engine& e);

// The one shade behind every panel: a child "dim" of `panel` over the whole screen
// that swallows every touch meant for what lies under it and fades in each time
// the panel is shown. Add it before the panel's card.
engine::Object* AddBackdrop(engine::Engine& e, engine::Object* panel);

}  // namespace scenes
