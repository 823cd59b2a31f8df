#ifndef ENGINE2D_ACTION_CAMERA_H
#define ENGINE2D_ACTION_CAMERA_H

// Actions on a node's own camera.

#include "CCActionInterval.h"

NS_CC_BEGIN

// Base of the camera actions; its reverse plays the action itself backwards.
class CC_DLL CCActionCamera : public CCActionInterval
{
public:
    // A reverse-time action around this action.
    virtual CCActionInterval* reverse(void);

protected:
    // Logs, naming the action, that a target drawn by a batch node shows no
    // camera: the batch draws its children's quads without their cameras.
    // Once for the action and its target: a repeat that starts the action
    // again on the same node (every turn of a CCRepeatForever) says nothing
    // more.
    void reportBatchedTarget(CCNode* pTarget, const char* action);

private:
    // The target last told about (only compared, never used).
    CCNode* m_pToldBatchedTarget = NULL;
};

// Moves the camera's eye along a sphere around the node's origin whose
// radius (in units of the camera's z-eye distance) and zenith and azimuth
// angles (degrees) change linearly. A NaN radius or start angle is read from
// the camera at the first start. The centre and up vector are left alone;
// nothing is restored when the action stops.
class CC_DLL CCOrbitCamera : public CCActionCamera
{
public:
    CCOrbitCamera(void);

    bool initWithDuration(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ,
                          float angleX, float deltaAngleX);

    // The camera's spherical coordinates: radius in z-eye units, zenith and
    // azimuth in radians. Asserts a target.
    void sphericalRadius(float* r, float* zenith, float* azimuth);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void startWithTarget(CCNode* pTarget);
    virtual void update(float time);

    static CCOrbitCamera* create(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ,
                                 float angleX, float deltaAngleX);

protected:
    float m_fRadius;
    float m_fDeltaRadius;
    float m_fAngleZ;
    float m_fDeltaAngleZ;
    float m_fAngleX;
    float m_fDeltaAngleX;
    float m_fRadZ;
    float m_fRadDeltaZ;
    float m_fRadX;
    float m_fRadDeltaX;
};

NS_CC_END

#endif
