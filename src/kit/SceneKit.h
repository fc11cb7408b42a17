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
// The background, over the whole screen.
engine::Object* MakeBackground(engine::Engine& e);

// The one shade behind every panel: a child "dim" of `panel` over the whole screen
// that swallows every touch meant for what lies under it and fades in each time
// the panel is shown. Add it before the panel's card.
engine::Object* AddBackdrop(engine::Engine& e, engine::Object* panel);

}  // namespace scenes
