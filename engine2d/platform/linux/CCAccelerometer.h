#ifndef ENGINE2D_PLATFORM_LINUX_ACCELEROMETER_H
#define ENGINE2D_PLATFORM_LINUX_ACCELEROMETER_H

#include "CCAccelerometerDelegate.h"

NS_CC_BEGIN

// The engine side of the accelerometer (the director owns one): installs
// the one receiver of samples.
class CC_DLL CCAccelerometer
{
public:
    CCAccelerometer() {}
    ~CCAccelerometer() {}

    // Replaces the receiver; NULL detaches whichever receiver is installed.
    void setDelegate(CCAccelerometerDelegate* pDelegate);
};

NS_CC_END

#endif
