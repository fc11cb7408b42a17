#pragma once
#include <string>
#include <string_view>

#include "engine/Button.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Math.h"
#include "engine/Text.h"

// Small helpers the scene builders share: what an editor would do by hand.
namespace scenes {

struct Rect {
    float x, y, w, h;  // lower-left corner and size, in the parent's layout units
};

// An object placed by its lower-left corner in its parent.
engine::Object* Place(engine::Engine& e, std::string name, engine::Object* parent, Rect r);
engine::Image* AddImage(engine::Object* o, std::string_view sprite, engine::Color color = {});
engine::Text* AddText(engine::Object* o, std::string text, float size, engine::Color color,
                      engine::TextAlign align = engine::TextAlign::Center, bool bold = true);
engine::Object* MakeLabel(engine::Engine& e, std::string name, engine::Object* parent, Rect r, std::string text,
                          float size, engine::Color color, engine::TextAlign align = engine::TextAlign::Center);
// A button: a tinted background card with an icon (or a caption) on it.
engine::Button* MakeButton(engine::Engine& e, std::string name, engine::Object* parent, Rect r, std::string_view icon,
                           engine::Color background, engine::Color foreground = {}, std::string_view caption = {},
                           std::string_view card = "card_button");
// The full-canvas background.
engine::Object* MakeBackground(engine::Engine& e);

}  // namespace scenes
