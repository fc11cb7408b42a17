/*
 * Writes the refusal to the log first, so that the message is already out when the assert stops a
 * build without NDEBUG.
 */
#include "engine/Refusal.h"

#include <cassert>
#include <string>

#include "engine/Log.h"

namespace engine {

namespace {
#ifdef NDEBUG
bool g_fatal = false;
#else
bool g_fatal = true;
#endif
}  // namespace

void SetRefusalsFatal(bool fatal) { g_fatal = fatal; }

void Refuse(std::string_view what) {
    Log::Error("refused: " + std::string(what));
    assert(!g_fatal && "the engine refused a call; see the log line above");
    (void)g_fatal;
}

}  // namespace engine
