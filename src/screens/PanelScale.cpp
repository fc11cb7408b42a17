/*
 * Opening and closing share one helper, Run, which places the card at its start scale and hands
 * the engine a tween to the end.
 */
#include "screens/PanelScale.h"

#include "engine/Engine.h"

namespace PanelScale {
namespace {
void Run(engine::Object* card, engine::Vec2 from, engine::Vec2 to, engine::Ease ease, std::function<void()> done) {
    if (!card) {
        if (done) done();
        return;
    }
    // A card caught halfway jumps to `from`, whatever scale it had.
    card->scale = from;
    engine::Engine::Get().StartTween(card,
                                     {engine::TweenProperty::Scale, to, ANIMATION_TIME, ease, 0, std::move(done)});
}
}  // namespace

void Open(engine::Object* card, std::function<void()> done) {
    Run(card, {0, 0}, {1, 1}, engine::Ease::OutBack, std::move(done));
}

void Close(engine::Object* card, std::function<void()> done) {
    Run(card, {1, 1}, {0, 0}, engine::Ease::InBack, std::move(done));
}
}  // namespace PanelScale
