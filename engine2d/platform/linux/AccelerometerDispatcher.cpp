/*
 * Keeps one lazily created dispatcher that turns injected accelerometer samples to match the
 * interface orientation and hands them to a single delegate. All samples share one acceleration
 * record, so the delegate is given a pointer to data that the next sample overwrites.
 */
#include "AccelerometerDispatcher.h"

NS_CC_BEGIN

namespace {
AccelerometerDispatcher* s_pAccelerometerDispatcher = NULL;
}

AccelerometerDispatcher* AccelerometerDispatcher::sharedAccelerometerDispather()
{
    if (!s_pAccelerometerDispatcher) {
        s_pAccelerometerDispatcher = new AccelerometerDispatcher();
    }
    return s_pAccelerometerDispatcher;
}

void AccelerometerDispatcher::purgeSharedDispatcher()
{
    // Clearing the pointer lets the next shared call create a fresh dispatcher, which starts
    // without a delegate.
    delete s_pAccelerometerDispatcher;
    s_pAccelerometerDispatcher = NULL;
}

AccelerometerDispatcher::AccelerometerDispatcher()
    : delegate_(NULL)
    , acceleration_(new CCAcceleration())
    , interval_(0)
    , orientation_(kCCInterfaceOrientationLandscapeRight)
{
    acceleration_->x = acceleration_->y = acceleration_->z = acceleration_->timestamp = 0;
}

AccelerometerDispatcher::~AccelerometerDispatcher()
{
    delegate_ = NULL;
    delete acceleration_;
    acceleration_ = NULL;
}

void AccelerometerDispatcher::addDelegate(CCAccelerometerDelegate* pDelegate)
{
    // Replaces the previous delegate; NULL stops delivery. The delegate is not owned and must
    // outlive its registration.
    delegate_ = pDelegate;
}

void AccelerometerDispatcher::injectSample(double x, double y, double z, double timestamp)
{
    if (!delegate_) {
        return;
    }
    acceleration_->x = x;
    acceleration_->y = y;
    acceleration_->z = z;
    acceleration_->timestamp = timestamp;

    // Holds the original x, which the cases overwrite before y is computed. Landscape right turns
    // (1, 2) into (-2, 1), landscape left into (2, -1).
    double tmp = acceleration_->x;
    switch (orientation_) {
    case kCCInterfaceOrientationLandscapeRight:
        acceleration_->x = -acceleration_->y;
        acceleration_->y = tmp;
        break;
    case kCCInterfaceOrientationLandscapeLeft:
        acceleration_->x = acceleration_->y;
        acceleration_->y = -tmp;
        break;
    case kCCInterfaceOrientationPortraitUpsideDown:
        acceleration_->x = -acceleration_->y;
        acceleration_->y = -tmp;
        break;
    default:
        break;
    }
    delegate_->didAccelerate(acceleration_);
}

NS_CC_END
