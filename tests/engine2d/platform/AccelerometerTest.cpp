/*
 * Injects acceleration samples into the shared dispatcher and checks what reaches the installed
 * receiver. A CCAccelerometer only attaches or detaches a receiver; the dispatcher holds the
 * orientation, the subscription and the last sample. That state outlives a single test, so each
 * test detaches its receiver at the end or earlier.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AccelerometerDispatcher.h"
#include "CCAccelerometer.h"

using namespace engine2d;

namespace {
struct Receiver : CCAccelerometerDelegate
{
    // Copies the sample, as the pointer is not relied on after the call.
    void didAccelerate(CCAcceleration* a) override { samples.push_back(*a); }
    std::vector<CCAcceleration> samples;
};
} // namespace

TEST(AccelerometerTest, SamplesAreRotatedIntoTheInterfaceOrientation)
{
    // Landscape right turns the injected (0.5, -0.25) into (-y, x) = (0.25, 0.5). The unknown
    // orientation 0 passes samples through like portrait.
    struct Row { int orientation; double x, y; } rows[] = {
        {kCCInterfaceOrientationPortrait, 0.5, -0.25},
        {kCCInterfaceOrientationPortraitUpsideDown, 0.25, -0.5},
        {kCCInterfaceOrientationLandscapeRight, 0.25, 0.5},
        {kCCInterfaceOrientationLandscapeLeft, -0.25, -0.5},
        {0, 0.5, -0.25},
    };
    CCAccelerometer accelerometer;
    Receiver receiver;
    accelerometer.setDelegate(&receiver);
    AccelerometerDispatcher* dispatcher = AccelerometerDispatcher::sharedAccelerometerDispather();
    // Checks the starting orientation, so it must come before the loop changes it.
    EXPECT_EQ(kCCInterfaceOrientationLandscapeRight, dispatcher->getInterfaceOrientation());
    for (const Row& row : rows) {
        dispatcher->setInterfaceOrientation(row.orientation);
        dispatcher->injectSample(0.5, -0.25, -1.0, 12.5);
        ASSERT_FALSE(receiver.samples.empty());
        const CCAcceleration& a = receiver.samples.back();
        EXPECT_EQ(row.x, a.x) << row.orientation;
        EXPECT_EQ(row.y, a.y) << row.orientation;
        EXPECT_EQ(-1.0, a.z);
        EXPECT_EQ(12.5, a.timestamp);
    }
    // The receiver is a local object and must be detached before it goes out of scope.
    accelerometer.setDelegate(nullptr);
}

TEST(AccelerometerTest, WithoutReceiverNothingIsCalledAndTheRecordStays)
{
    CCAccelerometer accelerometer;
    Receiver receiver;
    accelerometer.setDelegate(&receiver);
    AccelerometerDispatcher* dispatcher = AccelerometerDispatcher::sharedAccelerometerDispather();
    EXPECT_TRUE(dispatcher->isSubscribed());
    dispatcher->injectSample(1, 2, 3, 4);
    accelerometer.setDelegate(nullptr);
    EXPECT_FALSE(dispatcher->isSubscribed());
    dispatcher->injectSample(9, 9, 9, 9);
    EXPECT_EQ(1u, receiver.samples.size());
    // z and timestamp are not touched by the rotation, so an orientation left by an earlier test
    // does not matter here.
    EXPECT_EQ(3.0, dispatcher->lastSample().z);
    EXPECT_EQ(4.0, dispatcher->lastSample().timestamp);
}

TEST(AccelerometerTest, LastInstalledReceiverWinsAndAnyDetachStopsIt)
{
    CCAccelerometer accelerometer;
    Receiver a, b;
    accelerometer.setDelegate(&a);
    accelerometer.setDelegate(&b);
    AccelerometerDispatcher* dispatcher = AccelerometerDispatcher::sharedAccelerometerDispather();
    dispatcher->injectSample(1, 0, 0, 0);
    EXPECT_EQ(0u, a.samples.size());
    EXPECT_EQ(1u, b.samples.size());
    // A leaves the screen and detaches: B stops receiving too.
    accelerometer.setDelegate(nullptr);
    dispatcher->injectSample(1, 0, 0, 0);
    EXPECT_EQ(1u, b.samples.size());
    dispatcher->setAccelerometerInterval(0.1f);
    EXPECT_FLOAT_EQ(0.1f, dispatcher->getAccelerometerInterval());
    // Drops the shared dispatcher with its changed interval; the local pointer must not be used
    // after this.
    AccelerometerDispatcher::purgeSharedDispatcher();
}
