#pragma once
#include <string>
#include <string_view>

#include "engine/Audio.h"
#include "engine/Sprite.h"

namespace engine {

// Pictures and sounds by name, made once at start and shared by every scene.
namespace Resources {
void AddSprite(SpritePtr sprite);
[[nodiscard]] SpritePtr GetSprite(std::string_view name);  // null when unknown
void AddClip(ClipPtr clip);
[[nodiscard]] ClipPtr GetClip(std::string_view name);  // null when unknown
}  // namespace Resources

}  // namespace engine
