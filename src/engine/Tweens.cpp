/*
 * Eases an object's scale or position from its present value to a target over time. Start records
 * that value and puts the new tween's id in the object's slot for the property; Advance then steps
 * the tweens, writes the blended values and calls completion handlers. Kill only marks an entry
 * dead: Advance erases marked entries at its end and rebuilds the index, so positions in the list
 * hold while it is walked.
 */
#include "engine/Tweens.h"

#include <algorithm>
#include <cmath>

#include "engine/Object.h"

namespace engine {

float Evaluate(Ease ease, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    constexpr float BACK = 1.70158f;
    switch (ease) {
        case Ease::Linear:
            return t;
        case Ease::InQuad:
            return t * t;
        case Ease::OutQuad:
            return t * (2.0f - t);
        case Ease::InOutQuad:
            return t < 0.5f ? 2.0f * t * t : -1.0f + (4.0f - 2.0f * t) * t;
        // Overshoots and comes back: at t = 0.5, u is -0.5 and the result about 1.088, past the
        // target's 1.
        case Ease::OutBack: {
            const float u = t - 1.0f;
            return 1.0f + (BACK + 1.0f) * u * u * u + BACK * u * u;
        }
        case Ease::InBack:
            return (BACK + 1.0f) * t * t * t - BACK * t * t;
        case Ease::OutCubic: {
            const float u = 1.0f - t;
            return 1.0f - u * u * u;
        }
        case Ease::InOutSine:
            return 0.5f - 0.5f * std::cos(t * 3.14159265f);
    }
    return t;
}

namespace {
Vec2 ReadProperty(const Object& o, TweenProperty p) { return p == TweenProperty::Scale ? o.scale : o.position; }
void WriteProperty(Object& o, TweenProperty p, Vec2 v) {
    if (p == TweenProperty::Scale)
        o.scale = v;
    else
        o.position = v;
}
size_t Slot(TweenProperty p) { return p == TweenProperty::Scale ? 0 : 1; }
}  // namespace

TweenId Tweens::Start(Object* target, TweenSpec tween) {
    if (!target || target->IsDestroyed()) return 0;
    // A new tween of a property replaces the one running on it.
    uint64_t& current = target->tweens_[Slot(tween.property)];
    // The replaced tween stops where it is and its onComplete is not called. An id of 0 or of an
    // erased tween is ignored.
    Kill(current);
    const TweenId id = ++last_;
    current = id;
    const Vec2 from = ReadProperty(*target, tween.property);
    index_[id] = list_.size();
    list_.push_back({id, Ref<Object>(target), std::move(tween), from});
    return id;
}

void Tweens::Kill(TweenId id) {
    if (id == 0) return;
    if (auto it = index_.find(id); it != index_.end()) list_[it->second].dead = true;
}

void Tweens::Hold(TweenId id, bool held) {
    if (auto it = index_.find(id); it != index_.end()) list_[it->second].held = held;
}

bool Tweens::Held(TweenId id) const {
    const auto it = index_.find(id);
    return it != index_.end() && list_[it->second].held;
}

void Tweens::KillAll(Object* target) {
    if (!target) return;
    for (uint64_t& id : target->tweens_) {
        Kill(id);
        id = 0;
    }
}

size_t Tweens::Active() const {
    return static_cast<size_t>(
        std::count_if(list_.begin(), list_.end(), [](const Entry& t) { return !t.dead && t.target; }));
}

void Tweens::Advance(float deltaTime) {
    // Tweens that callbacks append during the walk lie beyond n and take their first step in the
    // next Advance.
    const size_t n = list_.size();
    for (size_t i = 0; i < n; ++i) {
        Entry& t = list_[i];
        if (t.dead) continue;
        Object* o = t.target.Get();
        if (!o) {
            t.dead = true;
            continue;
        }
        if (t.held) continue;
        // Keeps the divisions below from dividing by zero when a tween has no duration.
        const float duration = std::max(t.tween.duration, 1e-6f);
        t.elapsed += deltaTime;
        bool finished = false;
        if (t.elapsed >= duration) {
            if (t.tween.loops < 0) {
                // Carries the excess into the way back: with a duration of 0.25, an elapsed 0.30
                // becomes 0.05 in the other direction.
                t.elapsed = std::fmod(t.elapsed, duration);
                t.forward = !t.forward;
            } else {
                t.elapsed = duration;
                finished = true;
            }
        }
        const float k = Evaluate(t.tween.ease, t.elapsed / duration);
        const Vec2 a = t.forward ? t.from : t.tween.to;
        const Vec2 b = t.forward ? t.tween.to : t.from;
        WriteProperty(*o, t.tween.property, a + (b - a) * k);
        if (finished) {
            t.dead = true;
            // Cleared only while the slot still names this tween, and before the callback, which
            // may put a new id there.
            if (o->tweens_[Slot(t.tween.property)] == t.id) o->tweens_[Slot(t.tween.property)] = 0;
            // The callback may start tweens, which may move the list: `t` is not used after it.
            auto done = std::move(t.tween.onComplete);
            if (done) done();
        }
    }
    if (std::erase_if(list_, [](const Entry& t) { return t.dead; }) == 0) return;
    index_.clear();
    for (size_t i = 0; i < list_.size(); ++i) index_[list_[i].id] = i;
}

}  // namespace engine
