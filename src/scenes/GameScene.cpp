/*
 * Builds the game scene, whose builder places just the shared background.
 */
#include "scenes/GameScene.h"

#include "engine/Engine.h"
#include "scenes/SceneKit.h"

namespace scenes {

void BuildGameScene(engine::Engine& e) { MakeBackground(e); }

}  // namespace scenes
