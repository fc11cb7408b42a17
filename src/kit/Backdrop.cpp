/*
 * Restarts the fade on each enabling and raises the image's alpha by unscaled frame time.
 */
#include "kit/Backdrop.h"

#include <algorithm>

#include "engine/Engine.h"

void Backdrop::OnEnable() {
    shown_ = 0.0f;
    fading_ = true;
    Show(FIRST_FRAME);
}

void Backdrop::Update() {
    if (!fading_) return;
    shown_ += engine::Engine::Get().UnscaledDeltaTime();
    // Halfway, at 0.1 s, the share is 0.3 + 0.7 * 0.5 = 0.65.
    const float share = FIRST_FRAME + (1.0f - FIRST_FRAME) * std::min(1.0f, shown_ / FADE_TIME);
    Show(share);
    if (shown_ >= FADE_TIME) fading_ = false;
}

void Backdrop::Show(float share) {
    if (engine::Image* i = image.Get()) i->color.a = alpha * share;
}
