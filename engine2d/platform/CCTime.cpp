/*
 * Both clock readings derive from CCClock::now(): one adds the wall time at start and splits the
 * sum into seconds and microseconds, the other scales it to whole milliseconds.
 */
#include "CCTime.h"

#include <climits>
#include <cmath>

#include "CCClock.h"

NS_CC_BEGIN

int CCTime::gettimeofdayEngine2d(struct cc_timeval* tv, void* tz)
{
    CC_UNUSED_PARAM(tz);
    if (tv) {
        double t = CCClock::wallTimeAtStart() + CCClock::now();
        double secs = std::floor(t);
        tv->tv_sec = (long)secs;
        tv->tv_usec = (long)((t - secs) * 1e6);
        if (tv->tv_usec >= 1000000) {
            tv->tv_usec = 999999;
        }
    }
    return 0;
}

int CCTime::getNowMSTime()
{
    double ms = std::floor(CCClock::now() * 1000.0);
    // Written as a negated comparison so that NaN gives 0 as well as negatives.
    if (!(ms >= 0)) {
        return 0;
    }
    if (ms >= (double)INT_MAX) {
        return INT_MAX;
    }
    return (int)ms;
}

double CCTime::timersubEngine2d(struct cc_timeval* start, struct cc_timeval* end)
{
    if (!start || !end) {
        return 0;
    }
    // The microsecond difference may be negative: 1 s 900000 to 3 s 100000 gives 2 - 0.8 = 1.2.
    return (double)(end->tv_sec - start->tv_sec) + (double)(end->tv_usec - start->tv_usec) / 1000000.0;
}

NS_CC_END
