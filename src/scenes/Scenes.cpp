#include "scenes/Scenes.h"

#include <string>

#include "engine/Engine.h"
#include "scenes/GameScene.h"
#include "scenes/HomeScene.h"
#include "scenes/SplashScene.h"
#include "screens/HomeDump.h"
#include "screens/OnlineDump.h"

namespace scenes {

bool Exists(std::string_view name) { return name == "GameScene" || name == "HomeScene" || name == FIRST_SCENE; }

namespace {
// Every scene reports the leaderboard, the dialog, the social login and the home screen in its dumps.
engine::Engine::SceneBuilder WithOnlineState(void (*build)(engine::Engine&)) {
    return [build](engine::Engine& e) {
        build(e);
        e.CreateObject("OnlineState")->AddComponent<OnlineDump>();
        e.CreateObject("HomeState")->AddComponent<HomeDump>();
    };
}
}  // namespace

void RegisterAll(engine::Engine& engine) {
    engine.RegisterScene("GameScene", WithOnlineState(BuildGameScene));
    engine.RegisterScene("HomeScene", WithOnlineState(BuildHomeScene));
    engine.RegisterScene(FIRST_SCENE, WithOnlineState(BuildSplashScene));
}

}  // namespace scenes
