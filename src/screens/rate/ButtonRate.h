#pragma once
#include "engine/Behaviour.h"
#include "engine/Image.h"
#include "engine/Ref.h"
#include "engine/Sprite.h"

// One star of the rate prompt: a button that lights itself and the stars before it.
class ButtonRate final : public engine::Behaviour {
public:
    engine::Ref<engine::Image> stars;  // this button's own picture
    engine::SpritePtr starActive;
    engine::SpritePtr starDeactive;
    int StarIndex = 0;

    void StarsClick();
    void SetStars(bool isActive);

protected:
    // The star wires itself up the first time it is shown.
    void Awake() override;
};
