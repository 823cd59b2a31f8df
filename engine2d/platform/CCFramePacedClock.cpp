#include "CCFramePacedClock.h"

NS_CC_BEGIN

CCFramePacedClock::CCFramePacedClock(double start, bool unpaced, CCClockSource* pReal)
    : m_dNow(start)
    , m_bUnpaced(unpaced)
    , m_pReal(pReal ? pReal : CCClock::systemSource())
    , m_dRealAtNow(m_pReal->now())
{
}

void CCFramePacedClock::sleep(double seconds)
{
    if (!(seconds > 0)) {
        return;
    }
    if (!m_bUnpaced) {
        double due = m_dRealAtNow + seconds;
        const double real = m_pReal->now();
        // A real clock set back since the last wait: the pacing starts again
        // from now, as after a late frame, rather than waiting out the time
        // it went back by.
        if (real < m_dRealAtNow) {
            m_dRealAtNow = real;
            due = real + seconds;
        }
        if (due > real) {
            m_pReal->sleep(due - real);
            m_dRealAtNow = due;
        } else {
            // Behind (a frame took longer than a period): from now on.
            m_dRealAtNow = real;
        }
    }
    // Other threads read the clock; only the frame driver moves it.
    double t = m_dNow.load();
    while (!m_dNow.compare_exchange_weak(t, t + seconds)) {
    }
}

NS_CC_END
