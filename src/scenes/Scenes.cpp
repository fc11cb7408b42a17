#include "scenes/Scenes.h"

#include <string>

#include "engine/Engine.h"
#include "scenes/GameScene.h"
#include "scenes/HomeScene.h"
#include "screens/OnlineDump.h"

namespace scenes {

bool Exists(std::string_view name) { return name == "GameScene" || name == "HomeScene"; }

namespace {
// Every scene reports the leaderboard, the dialog and the social login in its dumps.
engine::Engine::SceneBuilder WithOnlineState(void (*build)(engine::Engine&)) {
    return [build](engine::Engine& e) {
        build(e);
        e.CreateObject("OnlineState")->AddComponent<OnlineDump>();
    };
}
}  // namespace

void RegisterAll(engine::Engine& engine) {
    engine.RegisterScene("GameScene", WithOnlineState(BuildGameScene));
    engine.RegisterScene("HomeScene", WithOnlineState(BuildHomeScene));
}

}  // namespace scenes
