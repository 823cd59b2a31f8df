#ifndef ENGINE2D_PLATFORM_LINUX_ACCELEROMETER_DISPATCHER_H
#define ENGINE2D_PLATFORM_LINUX_ACCELEROMETER_DISPATCHER_H

#include "CCAccelerometerDelegate.h"

NS_CC_BEGIN

// Interface orientations of the samples' rotation.
enum ccInterfaceOrientation {
    kCCInterfaceOrientationPortrait = 1,
    kCCInterfaceOrientationPortraitUpsideDown = 2,
    kCCInterfaceOrientationLandscapeRight = 3,
    kCCInterfaceOrientationLandscapeLeft = 4,
};

// The platform side of the accelerometer: delivers samples, rotated into the
// interface orientation, to at most one receiver. A desktop has no sensor, so
// samples come in through injectSample (tests, debugging tools); the
// orientation is fixed landscape unless set.
class CC_DLL AccelerometerDispatcher
{
public:
    // Made on first use.
    static AccelerometerDispatcher* sharedAccelerometerDispather();
    static void purgeSharedDispatcher();

    // Replaces the receiver (the old one is not told); NULL detaches.
    // Samples flow only while a receiver is set.
    void addDelegate(CCAccelerometerDelegate* pDelegate);
    CCAccelerometerDelegate* getDelegate() const { return delegate_; }
    bool isSubscribed() const { return delegate_ != NULL; }

    // The sensor's update interval in seconds; only kept here.
    void setAccelerometerInterval(float interval) { interval_ = interval; }
    float getAccelerometerInterval() const { return interval_; }

    void setInterfaceOrientation(int orientation) { orientation_ = orientation; }
    int getInterfaceOrientation() const { return orientation_; }

    // A raw device sample, as the sensor would report it.
    void injectSample(double x, double y, double z, double timestamp);
    // The last sample handed on (zero until then).
    const CCAcceleration& lastSample() const { return *acceleration_; }

private:
    AccelerometerDispatcher();
    ~AccelerometerDispatcher();

    CCAccelerometerDelegate* delegate_;
    CCAcceleration* acceleration_;
    float interval_;
    int orientation_;
};

NS_CC_END

#endif
