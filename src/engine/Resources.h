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
// Registers a clip of `frames` frames whose samples `make` returns when it is
// first played (AudioSource::Play makes it then, before it plays): until then
// it holds no samples. The engine's frames leave it alone.
void AddClipMadeOnPlay(std::string name, size_t frames, std::function<std::vector<int16_t>()> make);
// Makes `clip` now if it is one made when first played and still to be made;
// whether it is ready. Main thread only.
bool MakeForPlay(const ClipPtr& clip);
// Makes the oldest clip still to be made; false when none was left. Main thread only.
bool MakeNextClip();
[[nodiscard]] size_t PendingClips();
}  // namespace Resources

}  // namespace engine
