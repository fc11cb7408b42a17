#include "engine/Button.h"

namespace engine {

void Button::PointerDown() {
    if (!interactable_ || !IsActiveAndEnabled()) return;
    pressed_ = true;
    onPress.Emit();
}

void Button::PointerUp(bool over) {
    if (!pressed_) return;
    pressed_ = false;
    onRelease.Emit();
    if (over && interactable_ && IsActiveAndEnabled()) onClick.Emit();
}

void Button::OnDisable() {
    // A button that vanishes under the finger is released, so held controls stop.
    if (pressed_) PointerUp(false);
    hovered_ = false;
}

Color Button::Look(Color color, bool own) const {
    constexpr float DISABLED_ALPHA = 0.4f;
    constexpr float PRESSED_SHADE = 0.7f;
    constexpr float HOVER_LIGHT = 0.2f;  // share of white mixed in
    if (!interactable_) {
        color.a *= DISABLED_ALPHA;
        return color;
    }
    if (!own) return color;
    if (pressed_) {
        color.r *= PRESSED_SHADE;
        color.g *= PRESSED_SHADE;
        color.b *= PRESSED_SHADE;
    } else if (hovered_) {
        color.r += (1.0f - color.r) * HOVER_LIGHT;
        color.g += (1.0f - color.g) * HOVER_LIGHT;
        color.b += (1.0f - color.b) * HOVER_LIGHT;
    }
    return color;
}

Color Button::LookFor(const Object& object, Color color) {
    // Only two levels: a button's graphics sit on it and on its direct
    // children, and this runs for every graphic drawn.
    if (const Button* b = object.GetComponent<Button>(); b && b->Enabled()) return b->Look(color, true);
    if (const Object* parent = object.Parent())
        if (const Button* b = parent->GetComponent<Button>(); b && b->Enabled()) return b->Look(color, false);
    return color;
}

}  // namespace engine
