#pragma once
#include <memory>

#include "art/ArtLibrary.h"
#include "engine/Engine.h"
#include "scenes/Scenes.h"
#include "platform/headless/HeadlessPlatform.h"

// The game screen as the benchmarks start it: the art made once for the whole program,
// every scene registered, the game scene loaded at the first frame.
inline std::unique_ptr<engine::Engine> StartGameScreen() {
    static const bool art = (art::LoadArt(), true);
    (void)art;
    auto e = std::make_unique<engine::Engine>(std::make_unique<platform::HeadlessPlatform>(),
                                              engine::EngineOptions{.canvas = scenes::CANVAS});
    scenes::RegisterAll(*e);
    e->LoadScene("GameScene");
    return e;
}
