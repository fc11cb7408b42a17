#pragma once
#include <functional>

#include "engine/Object.h"

// The panels' card animation: opening scales it from 0 to 1, closing from 1
// to 0, each over ANIMATION_TIME; `done` runs when it ends (at once without a card).
namespace PanelScale {
inline constexpr float ANIMATION_TIME = 0.25f;
void Open(engine::Object* card, std::function<void()> done);
void Close(engine::Object* card, std::function<void()> done);
}  // namespace PanelScale
