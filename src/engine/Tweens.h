#pragma once
#include <unordered_map>
#include <vector>

#include "engine/Ref.h"
#include "engine/Tween.h"

namespace engine {

class Object;

// Running tweens. An object knows its own tweens, so killing them costs
// nothing per object; a tween whose object has gone ends at the next step.
class Tweens {
public:
    TweenId Start(Object* target, TweenSpec tween);
    void Kill(TweenId id);
    void KillAll(Object* target);
    // A held tween keeps its place and goes on from there once let go.
    void Hold(TweenId id, bool held);
    [[nodiscard]] bool Held(TweenId id) const;
    void Advance(float deltaTime);
    [[nodiscard]] size_t Active() const;
    void Clear() {
        list_.clear();
        index_.clear();
    }

private:
    struct Entry {
        TweenId id;
        Ref<Object> target;
        TweenSpec tween;
        Vec2 from;
        float elapsed = 0.0f;
        bool forward = true;
        bool dead = false;
        bool held = false;
    };
    std::vector<Entry> list_;
    std::unordered_map<TweenId, size_t> index_;
    TweenId last_ = 0;
};

}  // namespace engine
