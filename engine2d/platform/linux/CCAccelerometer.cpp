/*
 * Passes the receiver, NULL included, straight to the shared dispatcher and keeps nothing.
 */
#include "CCAccelerometer.h"

#include "AccelerometerDispatcher.h"

NS_CC_BEGIN

void CCAccelerometer::setDelegate(CCAccelerometerDelegate* pDelegate)
{
    AccelerometerDispatcher::sharedAccelerometerDispather()->addDelegate(pDelegate);
}

NS_CC_END
