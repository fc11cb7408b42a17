/*
 * Reads the screen's size once, on Awake, into boxSize.
 */
#include "kit/FadeManager.h"

#include "engine/Engine.h"

void FadeManager::Awake() {
    const engine::ScreenSize screen = engine::Engine::Get().Screen();
    boxSize = {static_cast<float>(screen.width), static_cast<float>(screen.height)};
}
