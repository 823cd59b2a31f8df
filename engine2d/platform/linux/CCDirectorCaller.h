#ifndef ENGINE2D_PLATFORM_LINUX_DIRECTOR_CALLER_H
#define ENGINE2D_PLATFORM_LINUX_DIRECTOR_CALLER_H

// The frame driver: stands in for the display link. While linked it calls the
// tick callback (the director's main loop) once every `interval` display
// refreshes of 1/60 s, measured on the engine clock (CCClock). The shell's
// loop (runLoop) pumps platform events, ticks when a tick is due and sleeps
// until the next one; tests step frames with a chosen delta time instead.

#include <functional>
#include <vector>

#include "CCPlatformMacros.h"

NS_CC_BEGIN

class CCManualClock;

class CC_DLL CCDirectorCaller
{
public:
    typedef std::function<void()> TickCallback;

    static CCDirectorCaller* sharedDirectorCaller();
    // Drops the link and forgets the interval (the next caller starts at 1).
    // Safe to call from inside a tick.
    static void destroy();

    // The director's main loop to call on each tick. Kept across destroy.
    static void setTickCallback(const TickCallback& callback);

    // Drops the current link and makes a new one at the current interval; its
    // first tick is due at once.
    void startMainLoop();
    // Interval := seconds × 60 truncated, at least 1; then a new link as in
    // startMainLoop, so the interval takes effect at once.
    void setAnimationInterval(double seconds);
    // One tick: the tick callback.
    void doCaller();

    int getInterval() const { return m_nInterval; }
    void setInterval(int interval) { m_nInterval = interval < 1 ? 1 : interval; }

    bool isLinked() const { return m_bLinked; }
    // Seconds between two ticks.
    double getFramePeriod() const { return m_nInterval / 60.0; }

    // When linked and a tick is due on the engine clock: one tick, true.
    bool pollTick();
    // Seconds until the next tick is due (0 when due or not linked).
    double secondsUntilNextTick() const;

    // Moves the engine clock on by dt and runs one tick, linked or not. From
    // the first step on time moves only by steps: a manual clock is installed
    // unless one already is.
    void stepFrame(double dt);

    // The main loop: until the platform asks to quit, stopLoop is called, the
    // link is dropped, maxFrames ticks ran (0 = no limit) or the stop before
    // a tick (below) answers true: process platform
    // events, tick when due, sleep on the engine clock until the next tick.
    // Returns the number of ticks run.
    unsigned int runLoop(unsigned int maxFrames = 0);
    void stopLoop() { m_bStopRequested = true; }
    // While set, runLoop appends to *ends the time (seconds on a monotonic
    // clock) at which each of its ticks ended, that is just after the frame's
    // buffer swap and the release of its autoreleased objects. Not owned;
    // NULL (the default) records nothing. Reserve room for the frames to
    // keep the recording out of the frames measured.
    void setTickEnds(std::vector<double>* ends) { m_pTickEnds = ends; }
    // While set, runLoop asks it after each round of platform events and
    // returns, running no further tick, when it answers true (the game has
    // ended and its next tick would end the process): that tick is left to
    // the loop's owner, which first finishes what the run owes. Empty (the
    // default): the loop never asks.
    void setStopBeforeTick(const std::function<bool()>& stop) { m_stopBeforeTick = stop; }

private:
    CCDirectorCaller();
    ~CCDirectorCaller();
    void relink();

    int m_nInterval;
    bool m_bLinked;
    double m_dNextTick;
    bool m_bStopRequested;
    CCManualClock* m_pStepClock;
    std::vector<double>* m_pTickEnds;
    std::function<bool()> m_stopBeforeTick;
};

NS_CC_END

#endif
