#include "kit/ScrollList.h"

#include <algorithm>
#include <cmath>

#include "engine/Engine.h"

void ScrollList::PlaceRow(engine::Object* row, int index) const {
    row->anchor = {0.0f, 1.0f};
    row->pivot = {0.0f, 1.0f};
    row->position = {0.0f, -static_cast<float>(index) * rowHeight};
}

float ScrollList::MaxOffset() const {
    const engine::Object* view = GetObject();
    const float visible = view ? view->size.y : 0.0f;
    const float rows = static_cast<float>(rows_) * rowHeight;
    // A list that fits needs no room under it; one that scrolls ends a little below its last row.
    return rows <= visible ? 0.0f : rows + endGap - visible;
}

void ScrollList::SetRowCount(int count) {
    rows_ = std::max(0, count);
    ScrollTo(offset_);
}

void ScrollList::ScrollTo(float offset) {
    offset_ = std::clamp(std::isfinite(offset) ? offset : 0.0f, 0.0f, MaxOffset());
    if (engine::Object* c = content.Get()) {
        c->anchor = {0.0f, 1.0f};
        c->pivot = {0.0f, 1.0f};
        c->position = {0.0f, offset_};
    }
}

bool ScrollList::Contains(engine::Vec2 canvas) const {
    const engine::Object* view = GetObject();
    if (!view) return false;
    const engine::Vec2 local = view->LocalToWorld().Inverse().Apply(canvas);
    return local.x >= 0 && local.y >= 0 && local.x <= view->size.x && local.y <= view->size.y;
}

void ScrollList::OnEnable() {
    dragging_ = false;
    held_ = false;
}

void ScrollList::Update() {
    engine::Engine& e = engine::Engine::Get();
    const engine::Input& input = e.GetInput();
    const engine::Vec2 pointer = e.CanvasToScreen().Inverse().Apply(input.PointerPosition());
    if (input.Wheel() != 0.0f && Contains(pointer)) ScrollTo(offset_ - input.Wheel() * WHEEL_STEP);

    if (input.PointerHeld() && !held_) {
        held_ = true;
        dragging_ = false;
        // Only a press that begins on the list moves it.
        if (Contains(pointer)) {
            pressY_ = pointer.y;
            pressOffset_ = offset_;
            dragging_ = true;
        }
    } else if (!input.PointerHeld()) {
        held_ = false;
        dragging_ = false;
    }
    // The canvas' y grows upwards, and so does the offset: dragging up shows later rows.
    if (dragging_ && std::abs(pointer.y - pressY_) >= DRAG_SLOP) ScrollTo(pressOffset_ + (pointer.y - pressY_));
}
