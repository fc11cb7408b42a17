#include "engine/SceneTree.h"

#include <algorithm>

#include "engine/Behaviour.h"
#include "engine/Log.h"
#include "engine/Refusal.h"
#include "engine/Scheduler.h"
#include "engine/Tweens.h"

namespace engine {

Object* SceneTree::Create(std::string name, Object* parent) {
    auto owned = std::make_unique<Object>(std::move(name));
    Object* raw = owned.get();
    raw->parent_ = parent;
    if (parent && parent->life_ != Life::Alive) {
        // Still made, so that the caller can go on, but dying: it goes with its parent.
        Refuse("object " + raw->name + " created under " + parent->name + ", which is being destroyed");
        raw->life_ = Life::Dying;
        raw->Release();
    }
    if (parent)
        parent->children_.push_back(std::move(owned));
    else
        roots_.push_back(std::move(owned));
    return raw;
}

void SceneTree::MarkDestroyed(Object* object) {
    // Every state first, every hook after: a hook that destroys its own object,
    // or creates under it, already finds it dying.
    struct Item {
        Object* object;
        bool wasActive;
    };
    std::vector<Item> subtree;
    struct Collect {
        std::vector<Item>& out;
        void operator()(Object& o, bool parentActive) const {
            if (o.life_ != Life::Alive) return;
            const bool active = parentActive && o.activeSelf_;
            out.push_back({&o, active});
            for (auto& c : o.children_) (*this)(*c, active);
        }
    };
    Collect{subtree}(*object, object->ActiveInHierarchy());
    for (const Item& item : subtree) {
        Object& o = *item.object;
        o.life_ = Life::Dying;
        o.Release();
        tweens_.KillAll(&o);
        for (auto& c : o.components_) {
            if (c->life_ != Life::Alive) continue;
            c->life_ = Life::Dying;
            c->Release();
            scheduler_.Stop(c.get());
        }
    }
    for (const Item& item : subtree) {
        if (!item.wasActive) continue;
        std::vector<Behaviour*> comps;
        for (auto& c : item.object->components_) comps.push_back(c.get());
        for (Behaviour* c : comps)
            if (!c->bornDying_ && c->enabledCalled_) {
                c->enabledCalled_ = false;
                c->OnDisable();
            }
    }
}

void SceneTree::Destroy(Object* object) {
    if (!object || object->life_ != Life::Alive) return;
    MarkDestroyed(object);
    pending_.push_back(object);
}

void SceneTree::DontDestroyOnLoad(Object* object) {
    if (!object) return;
    while (object->parent_) object = object->parent_;
    object->survives_ = true;
}

void SceneTree::Flush() {
    while (!pending_.empty()) {
        std::vector<Object*> batch;
        batch.swap(pending_);
        // An object under a dying parent is freed with that parent.
        std::vector<Object*> tops;
        for (Object* o : batch)
            if (!o->parent_ || o->parent_->life_ == Life::Alive) tops.push_back(o);
        // Walks copies: OnDestroy may add children or components (born dying) to what is walked.
        struct CallDestroy {
            void operator()(Object& o) const {
                std::vector<Object*> kids;
                kids.reserve(o.children_.size());
                for (auto& c : o.children_) kids.push_back(c.get());
                for (Object* k : kids) (*this)(*k);
                std::vector<Behaviour*> comps;
                comps.reserve(o.components_.size());
                for (auto& c : o.components_)
                    if (!c->bornDying_) comps.push_back(c.get());
                for (Behaviour* c : comps) c->OnDestroy();
            }
        };
        for (Object* o : tops) CallDestroy{}(*o);
        scheduler_.Sweep();
        // Nothing may point at the memory once it goes.
        std::erase_if(behaviours_, [](Behaviour* b) { return b->life_ != Life::Alive; });
        if (onFree_) onFree_();
        // Each list that loses objects is compacted once, so destroying k
        // siblings costs k, not k squared.
        std::vector<std::vector<std::unique_ptr<Object>>*> lists;
        for (Object* o : tops) {
            o->life_ = Life::Gone;
            lists.push_back(o->parent_ ? &o->parent_->children_ : &roots_);
        }
        std::sort(lists.begin(), lists.end());
        lists.erase(std::unique(lists.begin(), lists.end()), lists.end());
        // Taken out before they are freed: a destructor that reaches the tree finds it whole.
        std::vector<std::unique_ptr<Object>> graveyard;
        for (auto* list : lists) {
            size_t keep = 0;
            for (size_t i = 0; i < list->size(); ++i) {
                auto& slot = (*list)[i];
                if (slot->life_ == Life::Gone)
                    graveyard.push_back(std::move(slot));
                else {
                    if (keep != i) (*list)[keep] = std::move(slot);
                    ++keep;
                }
            }
            list->resize(keep);
        }
        graveyard.clear();
    }
}

void SceneTree::Clear() {
    // Bounded: teardown handlers may create objects, which go in the next pass.
    for (int pass = 0; pass < MAX_TEARDOWN_PASSES && !roots_.empty(); ++pass) {
        std::vector<Object*> all;
        for (auto& root : roots_) all.push_back(root.get());
        for (Object* o : all) Destroy(o);
        Flush();
    }
    behaviours_.clear();
    std::vector<std::unique_ptr<Object>> rest;
    rest.swap(roots_);
}

void SceneTree::RequestLoad(std::string_view name) {
    if (!Has(name)) {
        Log::Error("no scene named " + std::string(name));
        return;
    }
    next_ = std::string(name);
    requested_ = true;
}

void SceneTree::SwitchIfRequested(Engine& engine) {
    if (!requested_ || switching_) return;
    requested_ = false;
    switching_ = true;
    // Copies, pass after pass: OnDisable and OnDestroy may create objects (a
    // singleton reached on the way out); those belong to the old scene and go
    // too. The bound stops handlers that would create objects forever.
    for (int pass = 0; pass < MAX_TEARDOWN_PASSES; ++pass) {
        std::vector<Object*> leaving;
        for (auto& root : roots_)
            if (!root->survives_ && root->life_ == Life::Alive) leaving.push_back(root.get());
        if (leaving.empty()) break;
        for (Object* o : leaving) Destroy(o);
        Flush();
    }
    // Survivors keep their delayed destroys.
    scheduler_.DropGone();
    active_ = next_;
    // A load asked for by the builder (a start-up scene) waits for the next fixed point.
    if (auto it = scenes_.find(active_); it != scenes_.end()) {
        const Builder build = it->second;
        build(engine);
    }
    switching_ = false;
}

void SceneTree::VisitActive(const std::function<void(Object&)>& fn) const {
    struct Walk {
        const std::function<void(Object&)>& fn;
        void operator()(Object& o) const {
            if (!o.activeSelf_ || o.life_ != Life::Alive) return;
            fn(o);
            for (auto& c : o.children_) (*this)(*c);
        }
    };
    Walk walk{fn};
    for (auto& r : roots_) walk(*r);
}

Object* SceneTree::FindActive(std::string_view name) const {
    Object* found = nullptr;
    VisitActive([&](Object& o) {
        if (!found && o.name == name) found = &o;
    });
    return found;
}

bool SceneTree::Reparent(Object& object, Object* newParent) {
    auto& from = SiblingsOf(object);
    auto it = std::find_if(from.begin(), from.end(), [&object](auto& p) { return p.get() == &object; });
    if (it == from.end()) return false;
    std::unique_ptr<Object> owned = std::move(*it);
    from.erase(it);
    object.parent_ = newParent;
    SiblingsOf(object).push_back(std::move(owned));
    return true;
}

void SceneTree::BringToFront(Object& object) {
    auto& siblings = SiblingsOf(object);
    auto it = std::find_if(siblings.begin(), siblings.end(), [&object](auto& p) { return p.get() == &object; });
    if (it != siblings.end() && it + 1 != siblings.end()) std::rotate(it, it + 1, siblings.end());
}

}  // namespace engine
