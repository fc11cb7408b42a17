#pragma once
#include <cstdint>
#include <vector>

#include "engine/Ref.h"
#include "engine/Routine.h"

namespace engine {

class Behaviour;
class Object;

// How many rounds a teardown (of routines, of a scene, of everything) takes at
// most: what is torn down may start routines or create objects, which the next
// round takes; the bound stops handlers that would do so forever.
inline constexpr int MAX_TEARDOWN_PASSES = 8;

// Routines and delayed work. A routine belongs to a behaviour; killing it only
// marks it, and its frame (with its locals) is destroyed in Sweep, never while
// it runs and never while the list of routines is being walked.
class Scheduler {
public:
    Scheduler() = default;
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Runs the routine at once up to its first wait.
    void Start(Behaviour* owner, Routine routine, uint64_t frame);
    // Ends the owner's routines: costs as much as it has routines.
    void Stop(Behaviour* owner);
    // Resumes every routine whose wait is over, then sweeps.
    void Resume(uint64_t frame, double time, bool holdHttpAnswers);
    // Destroys the frames of killed and finished routines.
    void Sweep();
    // Destroys every routine's frame, including ones their locals start meanwhile.
    void Clear();

    void DestroyLater(Object* object, double at);
    // Objects whose delay is over, taken off the list.
    std::vector<Object*> TakeDue(double time);
    // Drops delayed work whose object has gone.
    void DropGone();

    [[nodiscard]] size_t Count() const { return routines_.size(); }

private:
    struct Entry {
        Routine::Handle handle;
        Ref<Behaviour> owner;
    };
    struct Delayed {
        Ref<Object> target;
        double at;
    };

    void ResumeAt(size_t index);
    [[nodiscard]] bool IsRunning(Routine::Handle h) const;

    std::vector<Entry> routines_;
    std::vector<Routine::Handle> running_;  // routines being resumed, innermost last
    std::vector<Delayed> delayed_;
};

}  // namespace engine
