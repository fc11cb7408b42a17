/*
 * Finds the button under a pointer and keeps, per pointer, which button it holds until release.
 * Down and Up work from canvas points through HitTest, while Press and Release take the button
 * directly; both routes share the held_ map.
 */
#include "engine/PointerRouter.h"

#include "engine/Button.h"
#include "engine/Graphic.h"
#include "engine/Object.h"

namespace engine {

// Walks parents before children and siblings in order, so the last target that contains the point
// is the topmost one.
Button* PointerRouter::HitTest(Vec2 canvasPoint, const std::vector<std::unique_ptr<Object>>& roots) {
    Object* hit = nullptr;
    struct Walk {
        Vec2 p;
        Object*& hit;
        void operator()(Object& o, const Affine& parent) const {
            if (!o.ActiveSelf() || o.IsDestroyed()) return;
            const Affine m = parent * o.LocalToParent();
            bool target = false;
            for (auto& c : o.Components()) {
                if (c->State() != Life::Alive || !c->Enabled()) continue;
                if (dynamic_cast<Button*>(c.get())) target = true;
                if (auto* g = dynamic_cast<Graphic*>(c.get()); g && g->raycastTarget) target = true;
            }
            if (target) {
                const Vec2 local = m.Inverse().Apply(p);
                // A miss here does not stop the walk, so children lying outside their parent's
                // rectangle can still be hit.
                if (local.x >= 0 && local.y >= 0 && local.x <= o.size.x && local.y <= o.size.y) hit = &o;
            }
            for (auto& c : o.Children()) (*this)(*c, m);
        }
    };
    Walk walk{canvasPoint, hit};
    for (auto& r : roots) walk(*r, Affine{});
    // The hit may be a graphic inside a button, so the search climbs to the nearest enabled one. A
    // raycast graphic with no such ancestor gives null and so blocks buttons beneath it.
    for (Object* o = hit; o; o = o->Parent())
        if (auto* b = o->GetComponent<Button>(); b && b->Enabled()) return b;
    return nullptr;
}

void PointerRouter::Down(int pointer, Vec2 canvas, const std::vector<std::unique_ptr<Object>>& roots) {
    Button* b = HitTest(canvas, roots);
    if (b && b->Interactable()) Press(pointer, *b);
}

void PointerRouter::Up(int pointer, Vec2 canvas, const std::vector<std::unique_ptr<Object>>& roots) {
    Button* pressed = Held(pointer);
    if (!pressed) {
        // The entry may remain although its button is gone; it is dropped here.
        held_.erase(pointer);
        return;
    }
    Release(pointer, *pressed, HitTest(canvas, roots) == pressed);
}

void PointerRouter::Press(int pointer, Button& button) {
    // A pointer holds one button at a time; another pointer's button stays pressed.
    if (Button* old = Held(pointer); old && old != &button) old->PointerUp(false);
    held_[pointer] = Ref<Button>(&button);
    button.PointerDown();
}

void PointerRouter::Release(int pointer, Button& button, bool over) {
    // Erased before the loop, or this pointer's own entry would count as another one still holding
    // the button.
    if (Held(pointer) == &button) held_.erase(pointer);
    // Another pointer still on it keeps it pressed.
    for (auto& [other, ref] : held_)
        if (ref.Get() == &button) return;
    button.PointerUp(over);
}

Button* PointerRouter::Held(int pointer) const {
    auto it = held_.find(pointer);
    return it == held_.end() ? nullptr : it->second.Get();
}

}  // namespace engine
