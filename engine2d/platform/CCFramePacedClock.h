#ifndef ENGINE2D_PLATFORM_FRAME_PACED_CLOCK_H
#define ENGINE2D_PLATFORM_FRAME_PACED_CLOCK_H

// The clock of a run of a set number of frames: it moves only while the frame
// driver waits for the next frame, never while a frame is made. Each frame is
// then exactly one frame period after the one before, and the director gives
// each frame the frame period as its delta time, so a run and its last frame
// are the same on a slow or loaded machine and from one run to the next.
//
// Paced, the frames still keep to the period in real time: a wait for the
// next frame sleeps for what is left of it after the frame's work (measured
// on the real clock from the moment this clock last reached the time it
// shows), not for a whole period after the work. A frame whose work took a
// period or more is followed at once, and the pacing starts again from
// there (late frames are not made up for, nor a jump of the real clock, as
// when the machine slept); a real clock set back starts it again from there
// too. Unpaced, it never sleeps.

#include <atomic>

#include "CCClock.h"

NS_CC_BEGIN

class CC_DLL CCFramePacedClock : public CCClockSource
{
public:
    // pReal: the real time and its sleep (not owned; NULL: the system's
    // monotonic clock).
    CCFramePacedClock(double start, bool unpaced, CCClockSource* pReal = NULL);

    double now() override { return m_dNow.load(); }
    // Moves the clock on by seconds; paced, sleeps on the real clock until
    // the moment it stands for.
    void sleep(double seconds) override;
    bool isFramePaced() const override { return true; }
    // The real clock: this one does not move while a frame is made.
    double workNow() override { return m_pReal->now(); }

private:
    std::atomic<double> m_dNow;
    const bool m_bUnpaced;
    CCClockSource* m_pReal;
    // The real time at which this clock showed m_dNow's value (the end of
    // the last wait).
    double m_dRealAtNow;
};

NS_CC_END

#endif
