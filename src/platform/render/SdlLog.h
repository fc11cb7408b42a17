#pragma once

namespace platform {

// SDL's own messages go to the game's log with their level (SDL_LogSetOutputFunction),
// their text cleaned as outside text, instead of to stderr without one. Once is enough;
// every part that starts SDL calls it.
void RouteSdlLog();

}  // namespace platform
