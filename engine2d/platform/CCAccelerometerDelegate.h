#ifndef ENGINE2D_ACCELEROMETER_DELEGATE_H
#define ENGINE2D_ACCELEROMETER_DELEGATE_H

#include "CCPlatformMacros.h"

NS_CC_BEGIN

// One acceleration sample: along each axis in units of gravity, and the
// sample's time in seconds.
typedef struct
{
    double x;
    double y;
    double z;
    double timestamp;
} CCAcceleration;

// Receives samples. The sample is valid only during the call.
class CC_DLL CCAccelerometerDelegate
{
public:
    virtual ~CCAccelerometerDelegate() {}
    virtual void didAccelerate(CCAcceleration* pAccelerationValue) = 0;
};

NS_CC_END

#endif
