#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Audio.h"
#include "engine/Sprite.h"

namespace engine {

// Pictures and sounds by name, made once at start and shared by every scene.
namespace Resources {
void AddSprite(SpritePtr sprite);
[[nodiscard]] SpritePtr GetSprite(std::string_view name);  // null when unknown
void AddClip(ClipPtr clip);
[[nodiscard]] ClipPtr GetClip(std::string_view name);  // null when unknown
// Registers a clip of `frames` frames whose samples `make` returns later, one
// clip at a time, by MakeNextClip (the engine calls it once a frame, after
// its first picture). Until then GetClip hands out the clip, not ready.
void AddClipMaker(std::string name, size_t frames, std::function<std::vector<int16_t>()> make);
// Makes the oldest clip still to be made; false when none was left. Main thread only.
bool MakeNextClip();
[[nodiscard]] size_t PendingClips();
}  // namespace Resources

}  // namespace engine
