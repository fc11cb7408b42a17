#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace art {

// When the sound effects are made: at once; one a frame once the engine
// has shown its first picture (Resources::AddClipMaker), for a program that has
// no second thread to make them on while its window opens; or each when first
// played (Resources::AddClipMadeOnPlay, at most 2 ms each), so that the ones a
// session never plays take no memory.
enum class EffectTiming { Now, Later, OnFirstPlay };

// Makes every picture and sound of the game and registers them by name.
// Pictures are made lazily at the size they are drawn; music as it plays;
// effects as `effects` says.
void LoadArt(EffectTiming effects = EffectTiming::Now);

// Colour of each brick type, for effects drawn in the type's hue.
uint32_t BrickColor(int type);

}  // namespace art
