#pragma once
#include "engine/Behaviour.h"
#include "engine/Image.h"
#include "engine/Math.h"
#include "engine/Ref.h"

// One drawn cell of a brick.
class BrickPart final : public engine::Behaviour {
public:
    engine::Vec2 pos;                  // offset from the brick's anchor cell, in cells
    engine::Ref<engine::Image> image;  // the cell's picture
};
