/*
 * Turns each opening, growing or closing of a card into one scale tween started through Run. The
 * caller's done travels with that tween, or runs at once when there is no card.
 */
#include "kit/PanelScale.h"

#include "engine/Engine.h"

namespace PanelScale {
namespace {
void Run(engine::Object* card, engine::Vec2 to, float duration, engine::Ease ease, std::function<void()> done) {
    // A new scale tween takes over from one still running on the card.
    engine::Engine::Get().StartTween(card, {engine::TweenProperty::Scale, to, duration, ease, 0, std::move(done)});
}
}  // namespace

void Open(engine::Object* card, std::function<void()> done, float duration, engine::Ease ease) {
    if (!card) {
        // An empty std::function throws when called, hence the check.
        if (done) done();
        return;
    }
    card->scale = {0, 0};
    Run(card, {1, 1}, duration, ease, std::move(done));
}

void Grow(engine::Object* card, std::function<void()> done, float duration, engine::Ease ease) {
    if (!card) {
        if (done) done();
        return;
    }
    Run(card, {1, 1}, duration, ease, std::move(done));
}

void Close(engine::Object* card, std::function<void()> done, float duration, engine::Ease ease) {
    if (!card) {
        if (done) done();
        return;
    }
    // A card closed while still half open jumps to full size first.
    card->scale = {1, 1};
    Run(card, {0, 0}, duration, ease, std::move(done));
}
}  // namespace PanelScale
