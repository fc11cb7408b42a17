/*
 * Runs the behaviours' coroutines and keeps the list of objects to destroy at a later time. Start
 * runs a routine at once up to its first wait, and Resume continues those whose wait is over.
 * Ending a routine takes two steps: it is marked killed or runs to its end, and Sweep later
 * destroys its frame, because a routine may stop itself while it is still executing.
 */
#include "engine/Scheduler.h"

#include <algorithm>

#include "engine/Behaviour.h"
#include "engine/Http.h"
#include "engine/Object.h"

namespace engine {

void Scheduler::Start(Behaviour* owner, Routine routine, uint64_t frame) {
    Routine::Handle h = routine.Release();
    if (!h) return;
    if (!owner || owner->life_ != Life::Alive || !owner->GetObject() || !owner->GetObject()->ActiveInHierarchy()) {
        // As in common engines: an inactive object cannot run routines.
        h.destroy();
        return;
    }
    h.promise().frame = frame;
    // Entered in both lists before the first resume, so that a routine that destroys its owner
    // right away is found by Stop.
    routines_.push_back({h, Ref<Behaviour>(owner)});
    owner->routines_.push_back(h);
    ResumeAt(routines_.size() - 1);
}

void Scheduler::ResumeAt(size_t index) {
    // The handle is copied because the routine may start others, which can reallocate routines_.
    // Such starts nest, so running_ works as a stack.
    Routine::Handle h = routines_[index].handle;
    h.promise().wait = Routine::WaitKind::None;
    running_.push_back(h);
    h.resume();
    running_.pop_back();
}

void Scheduler::Stop(Behaviour* owner) {
    if (!owner) return;
    // Only marked here; the frames stay in routines_ until a sweep.
    for (Routine::Handle h : owner->routines_) h.promise().killed = true;
    owner->routines_.clear();
}

bool Scheduler::IsRunning(Routine::Handle h) const {
    return std::find(running_.begin(), running_.end(), h) != running_.end();
}

void Scheduler::Resume(uint64_t frame, double time, bool holdHttpAnswers) {
    // Routines started while this runs wait for the next frame; index walk
    // because the list may grow.
    const size_t n = routines_.size();
    for (size_t i = 0; i < n; ++i) {
        const Routine::Handle h = routines_[i].handle;
        auto& p = h.promise();
        if (p.killed || h.done()) continue;
        Behaviour* owner = routines_[i].owner.Get();
        // An inactive owner ends the routine for good; activating the object again does not bring
        // it back.
        if (!owner || !owner->GetObject() || !owner->GetObject()->ActiveInHierarchy()) {
            p.killed = true;
            continue;
        }
        bool ready = false;
        switch (p.wait) {
            case Routine::WaitKind::Seconds:
                // Time alone is not enough: a wait of 0 begun in frame 10 is over at once but
                // resumes in frame 11 at the earliest.
                ready = frame > p.frame && time >= p.until;
                break;
            case Routine::WaitKind::Frame:
                ready = frame > p.frame;
                break;
            case Routine::WaitKind::Http:
                // Held answers arrive in the frame after the request, never in its own.
                ready = (!p.request || p.request->done) && (!holdHttpAnswers || frame > p.frame);
                break;
            case Routine::WaitKind::None:
                ready = true;
                break;
        }
        if (ready) ResumeAt(i);
    }
    Sweep();
}

void Scheduler::Sweep() {
    // Frames are destroyed only after the list is whole again: a local's
    // destructor may start routines or destroy objects. Bounded, so that
    // locals that start routines forever cannot hang the frame.
    for (int pass = 0; pass < MAX_TEARDOWN_PASSES; ++pass) {
        std::vector<Routine::Handle> doomed;
        size_t keep = 0;
        for (size_t i = 0; i < routines_.size(); ++i) {
            Entry& e = routines_[i];
            const bool over = e.handle.promise().killed || e.handle.done();
            // Destroying a coroutine that is executing is undefined, so a running one stays for a
            // later sweep.
            if (over && !IsRunning(e.handle)) {
                if (Behaviour* b = e.owner.Get()) std::erase(b->routines_, e.handle);
                doomed.push_back(e.handle);
            } else {
                if (keep != i) routines_[keep] = std::move(e);
                ++keep;
            }
        }
        routines_.resize(keep);
        if (doomed.empty()) return;
        for (Routine::Handle h : doomed) h.destroy();
    }
}

void Scheduler::Clear() {
    for (auto& e : routines_) e.handle.promise().killed = true;
    for (int pass = 0; pass < MAX_TEARDOWN_PASSES && !routines_.empty(); ++pass) {
        // Marked again in each pass, since locals destroyed by the last sweep may have started new
        // routines.
        for (auto& e : routines_) e.handle.promise().killed = true;
        Sweep();
    }
    // Whatever locals kept starting is dropped unrun.
    std::vector<Entry> rest;
    // Swapped out first, so that a destructor that starts a routine cannot change the list being
    // walked.
    rest.swap(routines_);
    for (auto& e : rest) {
        if (Behaviour* b = e.owner.Get()) std::erase(b->routines_, e.handle);
        e.handle.destroy();
    }
}

void Scheduler::DestroyLater(Object* object, double at) {
    if (object) delayed_.push_back({Ref<Object>(object), at});
}

std::vector<Object*> Scheduler::TakeDue(double time) {
    std::vector<Object*> due;
    if (delayed_.empty()) return due;
    // Targets already gone are dropped, and due ones leave the list as they are returned, so each
    // entry is reported once. An entry for 5.0 is due at exactly 5.0.
    std::erase_if(delayed_, [&](Delayed& d) {
        if (!d.target) return true;
        if (time < d.at) return false;
        due.push_back(d.target.Get());
        return true;
    });
    return due;
}

void Scheduler::DropGone() {
    std::erase_if(delayed_, [](const Delayed& d) { return !d.target; });
}

}  // namespace engine
