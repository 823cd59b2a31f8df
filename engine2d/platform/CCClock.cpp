#include "CCClock.h"

#include <cmath>

#include <ctime>
#include <cerrno>
#include <sys/time.h>

NS_CC_BEGIN

namespace {

double monotonicSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

double wallSeconds()
{
    timeval tv;
    gettimeofday(&tv, NULL);
    return (double)tv.tv_sec + (double)tv.tv_usec / 1e6;
}

// CLOCK_MONOTONIC counts from boot; the engine counts from process start, so
// its millisecond values stay small however long the machine has been up.
class SystemClock : public CCClockSource
{
public:
    // The wall time at start is kept as a whole second, and the monotonic
    // base moved back by the fraction, so the time of day (wall base + now())
    // stays exact while a manual clock's time of day has no fraction of its
    // own: frame deltas measured through the time of day then round the same
    // way on every run.
    SystemClock()
    {
        const double wall = wallSeconds();
        m_dWallBase = std::floor(wall);
        m_dBase = monotonicSeconds() - (wall - m_dWallBase);
    }

    double now() override { return monotonicSeconds() - m_dBase; }

    void sleep(double seconds) override
    {
        if (!(seconds > 0)) {
            return;
        }
        timespec ts;
        ts.tv_sec = (time_t)seconds;
        ts.tv_nsec = (long)((seconds - (double)ts.tv_sec) * 1e9);
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }

    double wallBase() const { return m_dWallBase; }

private:
    double m_dBase;
    double m_dWallBase;
};

SystemClock& systemClock()
{
    static SystemClock s_clock;
    return s_clock;
}

// Taken during static initialisation, so "process start" is before main.
SystemClock& s_startClock = systemClock();
CCClockSource* s_pSource = NULL;

} // namespace

double CCClock::now()
{
    return getSource()->now();
}

void CCClock::sleep(double seconds)
{
    getSource()->sleep(seconds);
}

void CCClock::setSource(CCClockSource* pSource)
{
    s_pSource = pSource;
}

CCClockSource* CCClock::getSource()
{
    return s_pSource ? s_pSource : &systemClock();
}

CCClockSource* CCClock::systemSource()
{
    return &systemClock();
}

double CCClock::wallTimeAtStart()
{
    return s_startClock.wallBase();
}

NS_CC_END
