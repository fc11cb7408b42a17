// The engine's share of the app's life on a desktop or a phone: whether the
// player is present, and which button the mouse is over.
#include "engine/Button.h"
#include "engine/Engine.h"

namespace engine {

void Engine::SetApplicationFocus(bool hasFocus) {
    // Keys released while away never arrive, so a held slide would go on forever.
    if (!hasFocus) input_.ReleaseAll();
    hasFocus_ = hasFocus;
}

void Engine::PointerMove(float x, float y) {
    Button* b = PointerRouter::HitTest(ToCanvas(x, y), Roots());
    Button* old = hoveredRef_.Get();
    if (old == b) return;
    if (old) old->SetHovered(false);
    hoveredRef_ = Ref<Button>(b);
    if (b) b->SetHovered(true);
}

Button* Engine::HoveredButton() const { return hoveredRef_.Get(); }

void Engine::PointerLeave() {
    if (Button* old = hoveredRef_.Get()) old->SetHovered(false);
    hoveredRef_.Reset();
}

}  // namespace engine
