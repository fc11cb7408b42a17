#pragma once
#include <functional>

#include "engine/Behaviour.h"
#include "engine/Ref.h"

namespace KestrelGame {

// A one-shot call after a delay of scaled game time, run by a behaviour: if the
// behaviour is destroyed or its object deactivated first, the call never comes.
class Timer {
public:
    using Task = std::function<void()>;
    static void Schedule(engine::Behaviour* behaviour, float delay, Task task);

private:
    static inline engine::Ref<engine::Behaviour> behaviour;
};

}  // namespace KestrelGame
