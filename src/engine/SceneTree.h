#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Object.h"

namespace engine {

class Behaviour;
class Engine;
class Scheduler;
class Tweens;

// The scene's objects and the scenes by name: creation, destruction (marked at
// once, freed at the end of the frame) and scene switches (requested, carried
// out at a fixed point of the frame, never inside the call that asks).
class SceneTree {
public:
    using Builder = std::function<void(Engine&)>;

    SceneTree(Scheduler& scheduler, Tweens& tweens) : scheduler_(scheduler), tweens_(tweens) {}
    SceneTree(const SceneTree&) = delete;
    SceneTree& operator=(const SceneTree&) = delete;

    Object* Create(std::string name, Object* parent);
    void Destroy(Object* object);
    void DontDestroyOnLoad(Object* object);
    // Runs OnDestroy for everything destroyed, then frees it. OnDestroy may
    // destroy more; that goes in the same call.
    void Flush();
    // Destroys and frees everything (the engine's teardown).
    void Clear();

    void Register(std::string name, Builder builder) { scenes_[std::move(name)] = std::move(builder); }
    [[nodiscard]] bool Has(std::string_view name) const { return scenes_.find(name) != scenes_.end(); }
    void RequestLoad(std::string_view name);
    [[nodiscard]] bool LoadRequested() const { return requested_; }
    [[nodiscard]] bool Switching() const { return switching_; }
    // Carries out a requested scene load: unloads, then runs the builder.
    void SwitchIfRequested(Engine& engine);
    [[nodiscard]] const std::string& Active() const { return active_; }

    [[nodiscard]] const std::vector<std::unique_ptr<Object>>& Roots() const { return roots_; }
    // Moves `object` under `newParent` (null: among the roots), last of its new
    // siblings. False when the object is not in the tree.
    bool Reparent(Object& object, Object* newParent);
    // Moves `object` after all its siblings, so that it is drawn over them.
    void BringToFront(Object& object);
    void VisitActive(const std::function<void(Object&)>& fn) const;
    [[nodiscard]] Object* FindActive(std::string_view name) const;

    // Behaviours in creation order; destroyed ones leave at the flush.
    void Register(Behaviour* b) { behaviours_.push_back(b); }
    [[nodiscard]] const std::vector<Behaviour*>& Behaviours() const { return behaviours_; }
    // Called at each flush before memory goes, to drop pointers to dying behaviours.
    void OnFree(std::function<void()> hook) { onFree_ = std::move(hook); }

private:
    void MarkDestroyed(Object* object);
    [[nodiscard]] std::vector<std::unique_ptr<Object>>& SiblingsOf(const Object& object) {
        return object.parent_ ? object.parent_->children_ : roots_;
    }

    Scheduler& scheduler_;
    Tweens& tweens_;
    std::vector<std::unique_ptr<Object>> roots_;
    std::vector<Behaviour*> behaviours_;
    std::vector<Object*> pending_;
    std::function<void()> onFree_;

    std::map<std::string, Builder, std::less<>> scenes_;
    std::string active_;
    std::string next_;
    bool requested_ = false;
    bool switching_ = false;
};

}  // namespace engine
