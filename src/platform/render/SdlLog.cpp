/*
 * Installs, once per process, a callback that passes each message SDL logs on to the game's log.
 */
#include "platform/render/SdlLog.h"

#include <SDL.h>

#include <mutex>
#include <string>

#include "engine/Log.h"

namespace platform {

namespace {

void ToGameLog(void*, int, SDL_LogPriority priority, const char* message) {
    const std::string line = "SDL: " + engine::Log::Outside(message != nullptr ? message : "");
    // SDL's priorities rise with severity, so critical messages land here too; verbose, debug and
    // info share the last branch.
    if (priority >= SDL_LOG_PRIORITY_ERROR)
        engine::Log::Error(line);
    else if (priority == SDL_LOG_PRIORITY_WARN)
        engine::Log::Warning(line);
    else
        engine::Log::Info(line);
}

}  // namespace

void RouteSdlLog() {
    static std::once_flag once;
    std::call_once(once, [] { SDL_LogSetOutputFunction(&ToGameLog, nullptr); });
}

}  // namespace platform
