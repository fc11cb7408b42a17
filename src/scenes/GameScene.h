/*
 * Declares the builder that puts the game scene together.
 */
#pragma once
namespace engine {
class Engine;
}
namespace scenes {
void BuildGameScene(engine::Engine& engine);
}
