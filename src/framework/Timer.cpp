#include "framework/Timer.h"

#include "engine/Routine.h"

namespace KestrelGame {

namespace {
engine::Routine RunLater(float delay, Timer::Task task) {
    co_await engine::WaitForSeconds{delay};
    if (task) task();
}
}  // namespace

void Timer::Schedule(engine::Behaviour* target, float delay, Task task) {
    behaviour = target;
    if (!target) return;
    // The routine waits before it calls, so the task never runs inside Schedule.
    target->StartRoutine(RunLater(delay, std::move(task)));
}

}  // namespace KestrelGame
