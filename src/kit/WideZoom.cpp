#include "kit/WideZoom.h"

#include <algorithm>

#include "engine/Engine.h"
#include "sdk/PrimaryAds.h"

WideZoom::Fit WideZoom::FitFor(engine::Vec2 card, engine::Vec2 area, engine::Vec2 screen, engine::Vec2 ad,
                               float clearance) {
    if (screen.x <= screen.y || card.x <= 0 || card.y <= 0) return {};
    const float most = std::min(area.y * FILL / card.y, area.x * FILL / card.x);
    // Beside the ad: the whole height, as wide as the half beside it allows.
    const float besideRoom = area.x * 0.5f - ad.x * 0.5f - clearance - EDGE;
    const float beside = std::min(most, besideRoom / card.x);
    // Above it: the height over the ad and its clearance.
    const float over = ad.y + clearance;
    const float above = std::min((area.y - over) * FILL / card.y, area.x * FILL / card.x);
    if (beside >= above && beside >= 1.0f) {
        const float k = std::min(beside, MAX_ZOOM);
        return {k, {-(ad.x * 0.5f + clearance + card.x * k * 0.5f), 0}};
    }
    return {std::clamp(above, 1.0f, MAX_ZOOM), {0, over * 0.5f}};
}

void WideZoom::Refit() {
    engine::Object* o = GetObject();
    engine::Object* c = card.Get();
    if (!o || !c || !engine::Engine::Exists()) return;
    // The card keeps to the safe area's middle whatever its parent's place: it is the card that
    // moves, by the shift in the grown parent's units.
    if (!cardRest_) cardRest_ = c->position;
    const engine::Engine& e = engine::Engine::Get();
    const engine::ScreenSize s = e.Screen();
    const sdk::AdSize rect = sdk::AdSize::MediumRectangle();
    const Fit fit = FitFor(c->size, e.SafeBounds().size, {static_cast<float>(s.width), static_cast<float>(s.height)},
                           {static_cast<float>(rect.width), static_cast<float>(rect.height)}, e.PointsToUnits(48));
    o->scale = {fit.zoom, fit.zoom};
    c->position = *cardRest_ + fit.shift * (1.0f / fit.zoom);
}
