#ifndef ENGINE2D_ACCELEROMETER_DELEGATE_H
#define ENGINE2D_ACCELEROMETER_DELEGATE_H

#include "CCPlatformMacros.h"

NS_CC_BEGIN

// One acceleration sample: per axis in units of gravity, and its time in
// seconds, as the platform reports them.
typedef struct
{
    double x;
    double y;
    double z;
    double timestamp;
} CCAcceleration;

// The receiver of acceleration samples. The sample is valid only during the
// call: the next sample reuses it.
class CC_DLL CCAccelerometerDelegate
{
public:
    virtual ~CCAccelerometerDelegate() {}
    virtual void didAccelerate(CCAcceleration* pAccelerationValue) = 0;
};

NS_CC_END

#endif
