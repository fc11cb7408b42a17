#include "engine/Button.h"

namespace engine {

namespace {
// Handlers may change the list they are called from (a scene change, a rewire).
void CallAll(const std::vector<Button::Handler>& handlers) {
    const auto copy = handlers;
    for (const auto& h : copy)
        if (h) h();
}
}  // namespace

void Button::PointerDown() {
    if (!interactable_ || !IsActiveAndEnabled()) return;
    pressed_ = true;
    CallAll(onPress);
}

void Button::PointerUp(bool over) {
    if (!pressed_) return;
    pressed_ = false;
    CallAll(onRelease);
    if (over && interactable_ && IsActiveAndEnabled()) CallAll(onClick);
}

void Button::OnDisable() {
    // A button that vanishes under the finger is released, so held controls stop.
    if (pressed_) PointerUp(false);
}

}  // namespace engine
