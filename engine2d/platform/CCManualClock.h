#ifndef ENGINE2D_PLATFORM_MANUAL_CLOCK_H
#define ENGINE2D_PLATFORM_MANUAL_CLOCK_H

#include "CCClock.h"

NS_CC_BEGIN

// A clock that moves only when told to: sleeping advances it at once. Used by
// tests and by the frame driver when frames are stepped one at a time.
class CC_DLL CCManualClock : public CCClockSource
{
public:
    explicit CCManualClock(double start = 0.0) : m_dNow(start) {}

    double now() override { return m_dNow; }
    void sleep(double seconds) override { advance(seconds); }

    // Moves time on; a negative step is ignored so time never runs back.
    void advance(double seconds)
    {
        if (seconds > 0) {
            m_dNow += seconds;
        }
    }

private:
    double m_dNow;
};

NS_CC_END

#endif
