#pragma once
#include "engine/Behaviour.h"
#include "engine/Math.h"
#include "engine/Ref.h"
#include "engine/Signal.h"

namespace engine {

class Image;

// A pressable rectangle. Press and release come as the pointer goes down on the
// button and up again; a click is a release over the button that was pressed.
class Button final : public Behaviour {
public:
    Signal<> onClick;
    Signal<> onPress;
    Signal<> onRelease;
    // Calls `method` on `target` at each click while the target lives.
    template <class T>
    void OnClick(T* target, void (T::*method)()) {
        onClick.Connect(Bind(target, method));
    }
    // The image that shows the button.
    Ref<Image> targetGraphic;

    [[nodiscard]] bool Interactable() const { return interactable_; }
    void SetInteractable(bool value) { interactable_ = value; }
    [[nodiscard]] bool Pressed() const { return pressed_; }
    // The mouse is over it (set by the engine's pointer handling).
    [[nodiscard]] bool Hovered() const { return hovered_; }
    void SetHovered(bool value) { hovered_ = value; }

    // How a graphic of the button draws `color`: lighter under the mouse,
    // darker while held (the button's own graphics), faded while it cannot be
    // pressed (its own and its children's: icon, caption).
    [[nodiscard]] Color Look(Color color, bool own) const;
    // The look for a graphic on `object`: from a button on it or on its parent.
    [[nodiscard]] static Color LookFor(const Object& object, Color color);

    // Called by the engine's pointer handling.
    void PointerDown();
    void PointerUp(bool over);

protected:
    void OnDisable() override;

private:
    bool interactable_ = true;
    bool pressed_ = false;
    bool hovered_ = false;
};

}  // namespace engine
