#include "kit/MobileScaler.h"

#include "engine/Engine.h"

float MobileScaler::GetMatch(int width, int height, engine::Vec2 reference) {
    const float byWidth = static_cast<float>(width) / reference.x;
    const float byHeight = static_cast<float>(height) / reference.y;
    return byWidth > byHeight ? 1.0f : 0.0f;
}

void MobileScaler::Awake() { Fit(); }

// A phone screen keeps its size, but a desktop window can be resized at any
// time, so the rule is applied again whenever the size changes.
void MobileScaler::Update() {
    const engine::ScreenSize screen = engine::Engine::Get().Screen();
    if (screen.width != width || screen.height != height) Fit();
}

void MobileScaler::Fit() {
    engine::Engine& e = engine::Engine::Get();
    const engine::ScreenSize screen = e.Screen();
    width = screen.width;
    height = screen.height;
    e.SetCanvasMatch(GetMatch(width, height, REFERENCE_RESOLUTION));
}
