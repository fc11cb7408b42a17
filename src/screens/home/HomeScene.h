/*
 * Declares the builder that fills the engine with the home screen.
 */
#pragma once
namespace engine {
class Engine;
}
namespace scenes {
void BuildHomeScene(engine::Engine& engine);
}
