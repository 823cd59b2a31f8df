#ifndef ENGINE2D_ACCELEROMETER_H
#define ENGINE2D_ACCELEROMETER_H

#include "CCAccelerometerDelegate.h"

NS_CC_BEGIN

// Interface orientations, as the samples are rotated into them.
enum {
    kCCDeviceOrientationPortrait = 1,
    kCCDeviceOrientationPortraitUpsideDown = 2,
    kCCDeviceOrientationLandscapeRight = 3,
    kCCDeviceOrientationLandscapeLeft = 4,
};

// The engine's side of the accelerometer: at most one receiver at a time
// gets the samples. A desktop has no sensor, so samples arrive only through
// dispatchSample (a test, or a platform that has one).
class CC_DLL CCAccelerometer
{
public:
    CCAccelerometer() {}
    ~CCAccelerometer() {}

    // Replaces the receiver (the old one is not told); NULL detaches
    // whichever receiver is installed.
    void setDelegate(CCAccelerometerDelegate* pDelegate);
    static CCAccelerometerDelegate* getDelegate();

    // One platform sample: dropped without a receiver, else rotated into the
    // interface orientation (z and the time unchanged), stored in the one
    // sample record and handed to the receiver.
    static void dispatchSample(double x, double y, double z, double timestamp,
                               int orientation = kCCDeviceOrientationLandscapeRight);
    // The record as the last delivered sample left it.
    static const CCAcceleration& lastSample();
};

NS_CC_END

#endif
