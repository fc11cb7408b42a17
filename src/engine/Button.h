#pragma once
#include <functional>
#include <vector>

#include "engine/Behaviour.h"
#include "engine/Ref.h"

namespace engine {

class Image;

// A pressable rectangle. Press and release come as the pointer goes down on the
// button and up again; a click is a release over the button that was pressed.
class Button final : public Behaviour {
public:
    using Handler = std::function<void()>;
    std::vector<Handler> onClick;
    std::vector<Handler> onPress;
    std::vector<Handler> onRelease;
    // The image that shows the button; it darkens while pressed.
    Ref<Image> targetGraphic;

    [[nodiscard]] bool Interactable() const { return interactable_; }
    void SetInteractable(bool value) { interactable_ = value; }
    [[nodiscard]] bool Pressed() const { return pressed_; }

    // Called by the engine's pointer handling.
    void PointerDown();
    void PointerUp(bool over);

protected:
    void OnDisable() override;

private:
    bool interactable_ = true;
    bool pressed_ = false;
};

}  // namespace engine
