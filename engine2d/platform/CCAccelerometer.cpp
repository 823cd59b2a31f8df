/*
 * One receiver pointer and one sample record serve every CCAccelerometer object, and a sample
 * reaches the receiver before the dispatching call returns.
 */
#include "CCAccelerometer.h"

NS_CC_BEGIN

namespace {
// The platform side: the receiver (not retained) and the one sample record.
CCAccelerometerDelegate* s_pDelegate = NULL;
CCAcceleration s_acceleration = {0, 0, 0, 0};
} // namespace

void CCAccelerometer::setDelegate(CCAccelerometerDelegate* pDelegate)
{
    s_pDelegate = pDelegate;
}

CCAccelerometerDelegate* CCAccelerometer::getDelegate()
{
    return s_pDelegate;
}

void CCAccelerometer::dispatchSample(double x, double y, double z, double timestamp, int orientation)
{
    if (!s_pDelegate) {
        return;
    }
    s_acceleration.x = x;
    s_acceleration.y = y;
    s_acceleration.z = z;
    s_acceleration.timestamp = timestamp;
    // The cases read the parameters, not the record, whose x is overwritten before y is set:
    // landscape right turns (1, 0.5) into (-0.5, 1).
    switch (orientation) {
    case kCCDeviceOrientationPortraitUpsideDown:
        s_acceleration.x = -y;
        s_acceleration.y = -x;
        break;
    case kCCDeviceOrientationLandscapeRight:
        s_acceleration.x = -y;
        s_acceleration.y = x;
        break;
    case kCCDeviceOrientationLandscapeLeft:
        s_acceleration.x = y;
        s_acceleration.y = -x;
        break;
    // Portrait and unlisted values keep the axes as given.
    default:
        break;
    }
    // This is the shared record itself, so a receiver's writes show in lastSample().
    s_pDelegate->didAccelerate(&s_acceleration);
}

const CCAcceleration& CCAccelerometer::lastSample()
{
    return s_acceleration;
}

NS_CC_END
