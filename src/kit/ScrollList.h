#pragma once
#include "engine/Behaviour.h"
#include "engine/Object.h"
#include "engine/Ref.h"

// A list that scrolls inside its object's rectangle: the object clips its children, and the
// rows sit in `content`, stacked from the top, `rowHeight` apart. The mouse wheel over the list,
// or a drag (mouse or finger) begun on it, moves the rows; the list never scrolls past its ends.
class ScrollList final : public engine::Behaviour {
public:
    static constexpr float WHEEL_STEP = 80.0f;  // layout units per wheel step
    static constexpr float DRAG_SLOP = 8.0f;    // layout units before a press becomes a drag

    engine::Ref<engine::Object> content;
    float rowHeight = 100.0f;
    // Room left under the last row when the list is scrolled to its end.
    float endGap = 0.0f;

    // Puts `row` at place `index` (0 at the top) in the content.
    void PlaceRow(engine::Object* row, int index) const;
    // Sets how many rows there are and keeps the offset within bounds.
    void SetRowCount(int count);
    // How far the rows are moved up, 0 at the top.
    [[nodiscard]] float Offset() const { return offset_; }
    [[nodiscard]] float MaxOffset() const;
    void ScrollTo(float offset);
    // Whether a pointer at `canvas` (layout units) is over the list.
    [[nodiscard]] bool Contains(engine::Vec2 canvas) const;

protected:
    void OnEnable() override;
    void Update() override;

private:
    int rows_ = 0;
    float offset_ = 0.0f;
    bool dragging_ = false;
    bool held_ = false;
    float pressY_ = 0.0f;
    float pressOffset_ = 0.0f;
};
