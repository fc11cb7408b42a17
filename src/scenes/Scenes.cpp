#include "scenes/Scenes.h"

#include <algorithm>
#include <string>

#include "engine/Engine.h"
#include "scenes/GameScene.h"
#include "scenes/HomeScene.h"

namespace scenes {

namespace {
constexpr SceneEntry SCENES[] = {
    {"GameScene", BuildGameScene},
    {"HomeScene", BuildHomeScene},
};
}  // namespace

std::span<const SceneEntry> All() { return SCENES; }

bool Exists(std::string_view name) {
    return std::any_of(std::begin(SCENES), std::end(SCENES), [name](const SceneEntry& s) { return s.name == name; });
}

void RegisterAll(engine::Engine& engine) {
    for (const SceneEntry& s : SCENES) engine.RegisterScene(std::string(s.name), s.build);
}

}  // namespace scenes
