#pragma once
#include <optional>

#include "engine/Behaviour.h"
#include "engine/Object.h"
#include "engine/Ref.h"

// On a screen wider than tall (a phone on its side) the portrait layout shows whole at the
// screen's height, and a panel's card, its buttons and its words come out a third of their
// size on an upright phone. This grows its object, a panel's root over the safe area, about
// its middle so that `card` fills up to FILL of the safe area's height (and never more than
// its width), at most MAX_ZOOM; upright it keeps the object at its own size. The medium
// rectangle that the advertising may show at the bottom's middle stays clear: the card moves
// to its left, a finger's width away, where the screen is wide enough, and otherwise keeps
// above it.
class WideZoom final : public engine::Behaviour {
public:
    static constexpr float FILL = 0.94f;
    static constexpr float MAX_ZOOM = 2.0f;
    static constexpr float EDGE = 16.0f;  // layout units kept from the screen's side

    engine::Ref<engine::Object> card;

    struct Fit {
        float zoom = 1.0f;
        engine::Vec2 shift{};  // of the card's middle from the area's, in layout units
    };
    // How a card of `card` units shows in a safe area of `area` units on a screen of `screen`
    // pixels, keeping clear of an ad of `ad` units at the bottom's middle by `clearance`:
    // as it is unless the screen is wider than tall.
    [[nodiscard]] static Fit FitFor(engine::Vec2 card, engine::Vec2 area, engine::Vec2 screen, engine::Vec2 ad,
                                    float clearance);

protected:
    void OnEnable() override { Refit(); }
    void Update() override { Refit(); }

private:
    void Refit();

    std::optional<engine::Vec2> cardRest_;  // the card's own place, read before it is first moved
};
