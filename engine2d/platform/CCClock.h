#ifndef ENGINE2D_PLATFORM_CLOCK_H
#define ENGINE2D_PLATFORM_CLOCK_H

// The engine's one source of time. Everything that measures time (the
// millisecond clock, the time of day, the frame driver, the director's delta
// time) reads CCClock, so a test can install a manual clock and step time
// without sleeping.

#include "CCPlatformMacros.h"

NS_CC_BEGIN

// A monotonic time source, in seconds from a fixed start.
class CC_DLL CCClockSource
{
public:
    virtual ~CCClockSource() {}
    // Never decreases.
    virtual double now() = 0;
    // Waits until now() has moved on by the given seconds (a manual clock
    // simply moves on). Zero or negative returns at once.
    virtual void sleep(double seconds) = 0;
    // True for a clock that moves only between frames, by whole frame
    // periods (a run of a set number of frames): the director then gives
    // each frame its frame period as the delta time instead of measuring
    // the clock, so every frame of every such run sees the same delta.
    virtual bool isFramePaced() const { return false; }
    // The clock that times a frame's own work (the statistics' seconds a
    // frame): this one, except for a clock that stands still while a frame
    // is made, which gives its real clock.
    virtual double workNow() { return now(); }
};

class CC_DLL CCClock
{
public:
    // Seconds since process start, from the installed source.
    static double now();
    static void sleep(double seconds);

    // Installs a source (not owned; it must outlive its use). NULL restores the
    // system's monotonic clock. Install before anything reads the clock: time
    // is not carried over from one source to the next.
    static void setSource(CCClockSource* pSource);
    static CCClockSource* getSource();
    // The system's monotonic clock, whatever source is installed.
    static CCClockSource* systemSource();

    // The wall-clock time (seconds since 1970) at process start. The time of
    // day is this plus now().
    static double wallTimeAtStart();
};

NS_CC_END

#endif
