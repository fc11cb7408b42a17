#include "scenes/Scenes.h"

#include <algorithm>
#include <string>

#include "engine/Engine.h"
#include "scenes/GameScene.h"
#include "scenes/WatchScene.h"
#include "game/Watch.h"
#include "screens/home/HomeScene.h"
#include "screens/splash/SplashScene.h"
#include "screens/home/HomeDump.h"
#include "scenes/OnlineDump.h"

namespace scenes {

namespace {
constexpr SceneEntry SCENES[] = {
    {"GameScene", BuildGameScene},
    {"HomeScene", BuildHomeScene},
    {FIRST_SCENE, BuildSplashScene},
};
}  // namespace

std::span<const SceneEntry> All() { return SCENES; }

bool Exists(std::string_view name) {
    return std::any_of(std::begin(SCENES), std::end(SCENES), [name](const SceneEntry& s) { return s.name == name; });
}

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
    for (const SceneEntry& s : SCENES) engine.RegisterScene(std::string(s.name), WithOnlineState(s.build));
    // Opened by a watch only (watch::Session), never by name from a script.
    engine.RegisterScene(watch::SCENE, WithOnlineState(BuildWatchScene));
}

}  // namespace scenes
