#pragma once
#include <string>

// Small shared helpers of the game.
class CUtils {
public:
    // The wall clock: seconds since 1970-01-01 00:00:00 local time, as the
    // engine's game clock keeps it (Engine::GameClock): the date at program
    // start plus the steps the frames were given. Changing the system's date or
    // daylight saving time cannot freeze or rush a brick, and a game played
    // again from its recorded steps reads the same times.
    static double GetCurrentTime();

    // A whole number with "," between groups of three digits ("{0:n0}").
    static std::string FormatN0(long long value);
};
