/*
 * Works out which objects are active, runs component hooks when that changes, and computes where
 * each rectangle lies. SetActive and SetParent compare the hierarchy state before and after their
 * change and call PropagateActive only if it flipped; Attach runs the first hooks of a new
 * component. Placement goes from AreaBounds through LocalToParent to LocalToWorld and is computed
 * anew on each call. Hooks can change the tree, so the code tests state again after them.
 */
#include "engine/Object.h"

#include <algorithm>
#include <cmath>

#include "engine/Behaviour.h"
#include "engine/Engine.h"
#include "engine/Refusal.h"

namespace engine {

Object::Object(std::string objectName) : name(std::move(objectName)) {}

Object::~Object() {
    // Children and components go first, while their parent still exists.
    children_.clear();
    components_.clear();
}

// One ancestor that is switched off or no longer alive makes the whole branch below it inactive.
bool Object::ActiveInHierarchy() const {
    for (const Object* o = this; o; o = o->parent_)
        if (!o->activeSelf_ || o->life_ != Life::Alive) return false;
    return true;
}

void Object::SetActive(bool active) {
    if (activeSelf_ == active || life_ != Life::Alive) return;
    // Under an inactive parent both readings are false, so only the object's own flag changes and
    // no hook runs.
    const bool wasActive = ActiveInHierarchy();
    activeSelf_ = active;
    const bool nowActive = ActiveInHierarchy();
    if (wasActive != nowActive) PropagateActive(nowActive);
}

void Object::PropagateActive(bool nowActive) {
    // Copies: a callback may add components or children.
    std::vector<Behaviour*> comps;
    comps.reserve(components_.size());
    for (auto& c : components_) comps.push_back(c.get());
    for (Behaviour* c : comps) {
        if (c->bornDying_) continue;
        // Comes before OnDisable and also covers components whose OnEnable never ran.
        if (!nowActive && Engine::Exists()) Engine::Get().StopRoutines(c);
        if (nowActive) {
            if (c->life_ != Life::Alive) continue;
            if (!c->awoken_) {
                // Set before the call, so a nested activation from inside Awake cannot run Awake
                // twice.
                c->awoken_ = true;
                c->Awake();
            }
            // Awake may have disabled or destroyed the component or switched the object off.
            // enabledCalled_ pairs each OnEnable with one OnDisable.
            if (c->enabled_ && !c->enabledCalled_ && c->life_ == Life::Alive && ActiveInHierarchy()) {
                c->enabledCalled_ = true;
                c->OnEnable();
            }
        } else if (c->enabledCalled_) {
            c->enabledCalled_ = false;
            c->OnDisable();
        }
    }
    std::vector<Object*> kids;
    kids.reserve(children_.size());
    for (auto& k : children_) kids.push_back(k.get());
    for (Object* k : kids) {
        // A child that is switched off itself was inactive before and stays so; one that a hook
        // has moved away no longer belongs to this walk.
        if (!k->activeSelf_ || k->parent_ != this) continue;
        // Deactivating reaches dying children too: they are being switched off.
        if (nowActive && k->life_ != Life::Alive) continue;
        k->PropagateActive(nowActive);
    }
}

void Object::Attach(std::unique_ptr<Behaviour> component) {
    Behaviour* c = component.get();
    c->object_ = this;
    if (life_ != Life::Alive) {
        // It goes with this object at the flush and never runs a hook.
        Refuse("a component added to " + name + ", which is being destroyed");
        c->bornDying_ = true;
        c->life_ = Life::Dying;
        c->Release();
        components_.push_back(std::move(component));
        return;
    }
    // Stored before any hook runs, so Awake can already find the component through GetComponent.
    components_.push_back(std::move(component));
    if (Engine::Exists()) Engine::Get().RegisterBehaviour(c);
    // On an inactive object Awake waits until PropagateActive first switches the object on.
    if (ActiveInHierarchy()) {
        c->awoken_ = true;
        c->Awake();
        if (c->enabled_ && !c->enabledCalled_ && c->life_ == Life::Alive && ActiveInHierarchy()) {
            c->enabledCalled_ = true;
            c->OnEnable();
        }
    }
}

bool Object::IsComponentDead(const Behaviour* component) { return component->life_ != Life::Alive; }

// Looks at direct children only and returns the first living match.
Object* Object::FindChild(std::string_view childName) const {
    for (auto& c : children_)
        if (c->life_ == Life::Alive && c->name == childName) return c.get();
    return nullptr;
}

Vec2 Object::ParentSize() const { return parent_ ? parent_->size : Engine::Get().Canvas(); }

Bounds Object::AreaBounds() const {
    if (area == Area::Parent || !Engine::Exists()) return {{0, 0}, ParentSize()};
    const Engine& e = Engine::Get();
    const Bounds world = area == Area::Screen ? e.ScreenBounds() : e.SafeBounds();
    if (!parent_) return world;
    const Affine toParent = parent_->LocalToWorld().Inverse();
    const Vec2 a = toParent.Apply(world.origin), b = toParent.Apply(world.origin + world.size);
    // A mirrored or turned parent can swap the corners, so they are sorted to keep the size from
    // going negative: x values 0 and -100 give low.x = -100 and width 100.
    const Vec2 low{std::min(a.x, b.x), std::min(a.y, b.y)};
    return {low, Vec2{std::max(a.x, b.x), std::max(a.y, b.y)} - low};
}

void Object::FitToArea() {
    if (stretch == Stretch::None) return;
    const Vec2 room = AreaBounds().size;
    // A size with a zero side has no shape to keep, so it takes the area's size, which also keeps
    // zero out of the divisions below.
    if (stretch == Stretch::Fill || size.x <= 0.0f || size.y <= 0.0f) {
        size = room;
        return;
    }
    // The larger ratio covers both axes: 100x200 in a 300x400 area gives ratios 3 and 2, so the
    // size becomes 300x600.
    const float k = std::max(room.x / size.x, room.y / size.y);
    if (k != 1.0f && std::isfinite(k) && k > 0.0f) size = size * k;
}

Affine Object::LocalToParent() const {
    const Bounds in = AreaBounds();
    const Vec2 anchorPoint = in.origin + in.size * anchor;
    // Read from right to left: the pivot moves to the origin, the rectangle is scaled and turned
    // there, then placed, so scale and rotation leave the pivot where it is. In a 720x1280 parent,
    // anchor (0.5, 0.5) and position (10, 0) put the pivot at (370, 640).
    return Affine::Translate(anchorPoint + position) * Affine::RotateDegrees(rotation) * Affine::Scale(scale) *
           Affine::Translate(Vec2{-pivot.x * size.x, -pivot.y * size.y});
}

Affine Object::LocalToWorld() const {
    Affine m = LocalToParent();
    // Each parent's map goes on the left because it acts after those below it.
    for (const Object* p = parent_; p; p = p->parent_) m = p->LocalToParent() * m;
    return m;
}

Vec2 Object::WorldPosition() const { return LocalToWorld().Apply(size * pivot); }

void Object::SetWorldPosition(Vec2 world) {
    const Affine parentToWorld = parent_ ? parent_->LocalToWorld() : Affine{};
    // The pivot's place in the parent's local space, measured from the parent's lower-left corner.
    const Vec2 local = parentToWorld.Inverse().Apply(world);
    const Bounds in = AreaBounds();
    // Solves LocalToParent's placement for `position`: the anchor point plus `position` must equal
    // `local`.
    position = local - in.origin - in.size * anchor;
}

// Every refusal comes before the first change, so a refused move leaves the tree as it was. Naming
// the present parent again does nothing, not even a reorder.
void Object::SetParent(Object* newParent, bool keepWorld) {
    if (newParent == parent_ || !Engine::Exists()) return;
    if (newParent == this) {
        Refuse(name + " parented under itself");
        return;
    }
    if (life_ != Life::Alive) {
        Refuse(name + " moved while it is being destroyed");
        return;
    }
    if (newParent && newParent->life_ != Life::Alive) {
        Refuse(name + " parented under " + newParent->name + ", which is being destroyed");
        return;
    }
    // A cycle would make the loops that climb parent_ run forever.
    for (const Object* p = newParent; p; p = p->parent_)
        if (p == this) {
            Refuse(name + " parented under its own descendant " + newParent->name);
            return;
        }
    // Read before Reparent, while the object still has its old place and state.
    const Vec2 world = WorldPosition();
    const bool wasActive = ActiveInHierarchy();
    if (!Engine::Get().Reparent(*this, newParent)) return;
    // Has to follow Reparent, since `position` is worked out against the new parent's area.
    if (keepWorld) SetWorldPosition(world);
    const bool nowActive = ActiveInHierarchy();
    if (wasActive != nowActive) PropagateActive(nowActive);
}

}  // namespace engine
