#include "engine/Object.h"

#include <algorithm>

#include "engine/Behaviour.h"
#include "engine/Engine.h"

namespace engine {

Object::~Object() {
    // Children and components go first, while their parent still exists.
    children_.clear();
    components_.clear();
}

bool Object::ActiveInHierarchy() const {
    for (const Object* o = this; o; o = o->parent_)
        if (!o->activeSelf_ || o->destroyed_) return false;
    return true;
}

void Object::SetActive(bool active) {
    if (activeSelf_ == active || destroyed_) return;
    const bool wasActive = ActiveInHierarchy();
    activeSelf_ = active;
    const bool nowActive = ActiveInHierarchy();
    if (wasActive != nowActive) PropagateActive(nowActive);
}

void Object::PropagateActive(bool nowActive) {
    if (!nowActive && Engine::Exists()) Engine::Get().StopRoutines(this);
    // Copies: a callback may add components or children.
    std::vector<Behaviour*> comps;
    comps.reserve(components_.size());
    for (auto& c : components_) comps.push_back(c.get());
    for (Behaviour* c : comps) {
        if (c->destroyed_) continue;
        if (nowActive) {
            if (!c->awoken_) {
                c->awoken_ = true;
                c->Awake();
            }
            if (c->enabled_ && !c->enabledCalled_ && ActiveInHierarchy()) {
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
    for (Object* k : kids)
        if (k->activeSelf_ && !k->destroyed_ && k->parent_ == this) k->PropagateActive(nowActive);
}

void Object::Attach(std::unique_ptr<Behaviour> component) {
    Behaviour* c = component.get();
    c->object_ = this;
    components_.push_back(std::move(component));
    if (Engine::Exists()) Engine::Get().RegisterBehaviour(c);
    if (ActiveInHierarchy()) {
        c->awoken_ = true;
        c->Awake();
        if (c->enabled_ && !c->enabledCalled_ && !c->destroyed_ && ActiveInHierarchy()) {
            c->enabledCalled_ = true;
            c->OnEnable();
        }
    }
}

bool Object::IsComponentDead(const Behaviour* component) { return component->destroyed_; }

Object* Object::FindChild(std::string_view childName) const {
    for (auto& c : children_)
        if (!c->destroyed_ && c->name == childName) return c.get();
    return nullptr;
}

Vec2 Object::ParentSize() const { return parent_ ? parent_->size : Engine::CANVAS; }

Affine Object::LocalToParent() const {
    const Vec2 anchorPoint = ParentSize() * anchor;
    return Affine::Translate(anchorPoint + position) * Affine::RotateDegrees(rotation) * Affine::Scale(scale) *
           Affine::Translate(Vec2{-pivot.x * size.x, -pivot.y * size.y});
}

Affine Object::LocalToWorld() const {
    Affine m = LocalToParent();
    for (const Object* p = parent_; p; p = p->parent_) m = p->LocalToParent() * m;
    return m;
}

Vec2 Object::WorldPosition() const { return LocalToWorld().Apply(size * pivot); }

void Object::SetWorldPosition(Vec2 world) {
    const Affine parentToWorld = parent_ ? parent_->LocalToWorld() : Affine{};
    // The pivot's place in the parent's local space, measured from the parent's lower-left corner.
    const Vec2 local = parentToWorld.Inverse().Apply(world);
    position = local - ParentSize() * anchor;
}

void Object::SetParent(Object* newParent, bool keepWorld) {
    if (newParent == parent_ || newParent == this || !Engine::Exists()) return;
    const Vec2 world = WorldPosition();
    const bool wasActive = ActiveInHierarchy();
    auto& from = parent_ ? parent_->children_ : Engine::Get().MutableRoots();
    auto it = std::find_if(from.begin(), from.end(), [this](auto& p) { return p.get() == this; });
    if (it == from.end()) return;
    std::unique_ptr<Object> self = std::move(*it);
    from.erase(it);
    parent_ = newParent;
    auto& to = newParent ? newParent->children_ : Engine::Get().MutableRoots();
    to.push_back(std::move(self));
    if (keepWorld) SetWorldPosition(world);
    const bool nowActive = ActiveInHierarchy();
    if (wasActive != nowActive) PropagateActive(nowActive);
}

}  // namespace engine
