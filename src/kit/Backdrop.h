#pragma once
#include "engine/Behaviour.h"
#include "engine/Image.h"
#include "engine/Ref.h"

// The shade behind a panel. It lies over the whole screen from the first frame
// the panel is shown and fades in to `alpha` over FADE_TIME (of real time: the
// rate prompt stops the game's clock), while the panel's card grows over it.
class Backdrop final : public engine::Behaviour {
public:
    static constexpr float FADE_TIME = 0.2f;
    // Of the full shade, on the first frame.
    static constexpr float FIRST_FRAME = 0.3f;

    float alpha = 0.6f;
    engine::Ref<engine::Image> image;

    [[nodiscard]] bool Fading() const { return fading_; }

protected:
    void OnEnable() override;
    void Update() override;

private:
    void Show(float share);

    float shown_ = 0.0f;
    bool fading_ = false;
};
