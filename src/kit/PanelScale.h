#pragma once
#include <functional>

#include "engine/Object.h"
#include "engine/Tween.h"

// Every panel's card animation: opening scales the card from 0 to 1, closing from
// 1 to 0, each over ANIMATION_TIME unless told otherwise; Grow takes it to 1 from
// whatever scale it has. `done` runs when it ends (at once without a card). Only the
// card moves: the panel's shade lies still over the whole screen (see Backdrop).
namespace PanelScale {
inline constexpr float ANIMATION_TIME = 0.25f;
void Open(engine::Object* card, std::function<void()> done, float duration = ANIMATION_TIME,
          engine::Ease ease = engine::Ease::OutBack);
void Grow(engine::Object* card, std::function<void()> done, float duration = ANIMATION_TIME,
          engine::Ease ease = engine::Ease::OutQuad);
void Close(engine::Object* card, std::function<void()> done, float duration = ANIMATION_TIME,
           engine::Ease ease = engine::Ease::InBack);
}  // namespace PanelScale
