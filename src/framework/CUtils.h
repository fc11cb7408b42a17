#pragma once
#include <string>

// Small shared helpers of the game.
class CUtils {
public:
    // The wall clock: seconds since 1970-01-01 00:00:00 local time. It follows
    // a monotonic clock from the date at program start, so changing the
    // system's date or daylight saving time cannot freeze or rush a brick.
    static double GetCurrentTime();

    // A whole number with "," between groups of three digits ("{0:n0}").
    static std::string FormatN0(long long value);
};
