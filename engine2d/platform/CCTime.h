#ifndef ENGINE2D_PLATFORM_TIME_H
#define ENGINE2D_PLATFORM_TIME_H

#include "CCPlatformMacros.h"

NS_CC_BEGIN

// Seconds and microseconds, as the time-of-day record.
struct cc_timeval
{
    long tv_sec;
    long tv_usec;
};

class CC_DLL CCTime
{
public:
    // Fills tv (when not null) with the time of day; tz is ignored. Returns 0.
    // The time moves with the engine clock (CCClock) from the wall-clock time
    // at process start, so it never jumps back when the system clock is set.
    static int gettimeofdayEngine2d(struct cc_timeval* tv, void* tz);

    // Milliseconds since process start, non-decreasing within a run; values
    // beyond a signed 32-bit integer stay at 2147483647.
    static int getNowMSTime();

    // b - a in seconds, from two time-of-day records.
    static double timersubEngine2d(struct cc_timeval* start, struct cc_timeval* end);
};

NS_CC_END

#endif
