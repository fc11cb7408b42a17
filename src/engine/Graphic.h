#pragma once
#include "engine/Behaviour.h"
#include "engine/Math.h"

namespace engine {

class Painter;

// A behaviour that draws into its object's rectangle.
class Graphic : public Behaviour {
public:
    Color color;
    // Whether the pointer stops at this graphic (and at the button on it).
    bool raycastTarget = true;

    virtual void Draw(Painter& painter, const Affine& localToScreen) const = 0;
};

}  // namespace engine
