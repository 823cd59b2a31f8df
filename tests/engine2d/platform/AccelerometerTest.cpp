#include <gtest/gtest.h>

#include <vector>

#include "CCAccelerometer.h"

using namespace engine2d;

namespace {

class Receiver : public CCAccelerometerDelegate
{
public:
    void didAccelerate(CCAcceleration* a) override { samples.push_back(*a); }
    std::vector<CCAcceleration> samples;
};

struct OrientationCase
{
    int orientation;
    double x, y;
};

TEST(AccelerometerTest, SamplesAreRotatedIntoTheInterfaceOrientation)
{
    const OrientationCase cases[] = {
        {kCCDeviceOrientationPortrait, 0.5, -0.25},
        {kCCDeviceOrientationPortraitUpsideDown, 0.25, -0.5},
        {kCCDeviceOrientationLandscapeRight, 0.25, 0.5},
        {kCCDeviceOrientationLandscapeLeft, -0.25, -0.5},
        {99, 0.5, -0.25},
    };
    CCAccelerometer accelerometer;
    Receiver r;
    accelerometer.setDelegate(&r);
    for (const OrientationCase& c : cases) {
        CCAccelerometer::dispatchSample(0.5, -0.25, -1.0, 7.5, c.orientation);
        ASSERT_FALSE(r.samples.empty());
        EXPECT_DOUBLE_EQ(c.x, r.samples.back().x) << c.orientation;
        EXPECT_DOUBLE_EQ(c.y, r.samples.back().y) << c.orientation;
        EXPECT_DOUBLE_EQ(-1.0, r.samples.back().z);
        EXPECT_DOUBLE_EQ(7.5, r.samples.back().timestamp);
    }
    accelerometer.setDelegate(NULL);
}

TEST(AccelerometerTest, TheLastReceiverWinsAndAnyDetachClearsIt)
{
    CCAccelerometer accelerometer;
    Receiver a, b;
    accelerometer.setDelegate(&a);
    accelerometer.setDelegate(&b);
    CCAccelerometer::dispatchSample(1, 2, 3, 4);
    EXPECT_TRUE(a.samples.empty());
    EXPECT_EQ(1u, b.samples.size());

    accelerometer.setDelegate(NULL);
    CCAccelerometer::dispatchSample(9, 9, 9, 9);
    EXPECT_EQ(1u, b.samples.size());
    // With nobody listening the record keeps the last delivered values.
    EXPECT_DOUBLE_EQ(3, CCAccelerometer::lastSample().z);
}

} // namespace
