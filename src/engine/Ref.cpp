/*
 * Hands out index and generation pairs for pointers, reusing freed slots from a shared table.
 */
#include "engine/Ref.h"

namespace engine {

HandleTable& HandleTable::Get() {
    static HandleTable table;
    return table;
}

HandleTable::Handle HandleTable::Add(void* target) {
    uint32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        index = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    slots_[index].target = target;
    return {index, slots_[index].generation};
}

void HandleTable::Remove(Handle handle) {
    if (handle.index >= slots_.size()) return;
    Slot& s = slots_[handle.index];
    if (s.generation != handle.generation) return;
    s.target = nullptr;
    // Makes old handles stale: after {3, 7} is removed, slot 3 is next issued as {3, 8}, and
    // removing {3, 7} again does nothing.
    ++s.generation;
    free_.push_back(handle.index);
}

}  // namespace engine
