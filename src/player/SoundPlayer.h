#pragma once

namespace engine {
class Engine;
class Object;
}  // namespace engine

namespace scenes {

// The scene's sound player object ("SoundManager"): a SoundManager and an
// AudioClipManager holding every effect and music clip the game plays.
engine::Object* AddSoundPlayer(engine::Engine& e);

}  // namespace scenes
