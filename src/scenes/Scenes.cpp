#include "scenes/Scenes.h"

#include <string>

#include "engine/Engine.h"
#include "scenes/GameScene.h"
#include "scenes/HomeScene.h"

namespace scenes {

bool Exists(std::string_view name) { return name == "GameScene" || name == "HomeScene"; }

void RegisterAll(engine::Engine& engine) {
    engine.RegisterScene("GameScene", BuildGameScene);
    engine.RegisterScene("HomeScene", BuildHomeScene);
}

}  // namespace scenes
