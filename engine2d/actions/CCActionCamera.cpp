/*
 * Swings the camera of a node around a sphere as the action's progress runs from 0 to 1. Starting
 * the action reads the camera's present position to fill in any start value given as NaN, then
 * converts the start angles to radians; each update adds the scaled changes and sets a new eye
 * position. An update therefore relies on a start having come before it. Targets drawn by a batch
 * are reported in the log, but the action still runs on them.
 */
#include "CCActionCamera.h"

#include <cfloat>
#include <cmath>

#include "CCActionCopy.h"
#include "CCBatchDrawing.h"
#include "CCCamera.h"
#include "CCCommon.h"
#include "CCCreate.h"
#include "CCNode.h"

NS_CC_BEGIN

// Degrees to radians and back, in single precision.
static const float kDegToRad = 0.017453292f;
static const float kRadToDeg = 57.29578f;
static const float kPi = 3.1415927f;

CCActionInterval* CCActionCamera::reverse(void)
{
    return CCReverseTime::create(this);
}

void CCActionCamera::reportBatchedTarget(CCNode* pTarget, const char* action)
{
    const ccBatchDrawing drawing = ccBatchDrawingOf(pTarget);
    if (drawing == kCCDrawnByItself || pTarget == m_pToldBatchedTarget) {
        return;
    }
    // Only the latest target is remembered, so an action moved back and forth between two batched
    // nodes logs at each change.
    m_pToldBatchedTarget = pTarget;
    CCLog("%s: runAction on %s changes nothing on screen: the batch draws all its quads in one draw, "
          "with no camera per sprite; run the camera action on a node outside the batch (or on the batch node)",
          action,
          drawing == kCCDrawnBySpriteBatch
              ? "a sprite drawn by a batch node (CCSpriteBatchNode, a bitmap-font label or a tile layer)"
              : "a particle system drawn by a CCParticleBatchNode");
}

CCOrbitCamera::CCOrbitCamera(void)
: m_fRadius(0.0f), m_fDeltaRadius(0.0f)
, m_fAngleZ(0.0f), m_fDeltaAngleZ(0.0f)
, m_fAngleX(0.0f), m_fDeltaAngleX(0.0f)
, m_fRadZ(0.0f), m_fRadDeltaZ(0.0f)
, m_fRadX(0.0f), m_fRadDeltaX(0.0f)
{
}

CCOrbitCamera* CCOrbitCamera::create(float t, float radius, float deltaRadius, float angleZ,
                                     float deltaAngleZ, float angleX, float deltaAngleX)
{
    return ccCreateWith<CCOrbitCamera>(&CCOrbitCamera::initWithDuration, t, radius, deltaRadius, angleZ, deltaAngleZ,
                                       angleX, deltaAngleX);
}

bool CCOrbitCamera::initWithDuration(float t, float radius, float deltaRadius, float angleZ,
                                     float deltaAngleZ, float angleX, float deltaAngleX)
{
    if (!CCActionInterval::initWithDuration(t)) {
        return false;
    }
    m_fRadius = radius;
    m_fDeltaRadius = deltaRadius;
    m_fAngleZ = angleZ;
    m_fDeltaAngleZ = deltaAngleZ;
    m_fAngleX = angleX;
    m_fDeltaAngleX = deltaAngleX;
    // The changes can be converted now, but the start angles may still be NaN, so their radians
    // wait for startWithTarget.
    m_fRadDeltaZ = deltaAngleZ * kDegToRad;
    m_fRadDeltaX = deltaAngleX * kDegToRad;
    return true;
}

CCObject* CCOrbitCamera::copyWithZone(CCZone* pZone)
{
    // Passes the current fields, so a copy made after the first start receives the values read
    // from the camera in place of NaN.
    return ccActionCopyWith<CCActionInterval>(this, pZone, &CCOrbitCamera::initWithDuration, m_fDuration, m_fRadius,
                                              m_fDeltaRadius, m_fAngleZ, m_fDeltaAngleZ, m_fAngleX, m_fDeltaAngleX);
}

void CCOrbitCamera::startWithTarget(CCNode* pTarget)
{
    CCActionInterval::startWithTarget(pTarget);
    reportBatchedTarget(pTarget, "CCOrbitCamera");

    float r, zenith, azimuth;
    // Comes after the base start because it reads the camera through m_pTarget.
    sphericalRadius(&r, &zenith, &azimuth);
    // The value read replaces the NaN for good, so a repeated start begins from the same place
    // instead of wherever the last run left the camera.
    if (std::isnan(m_fRadius)) {
        m_fRadius = r;
    }
    if (std::isnan(m_fAngleZ)) {
        m_fAngleZ = zenith * kRadToDeg;
    }
    if (std::isnan(m_fAngleX)) {
        m_fAngleX = azimuth * kRadToDeg;
    }
    m_fRadZ = m_fAngleZ * kDegToRad;
    m_fRadX = m_fAngleX * kDegToRad;
}

void CCOrbitCamera::update(float dt)
{
    if (!m_pTarget) {
        return;
    }
    // Here dt is progress, not seconds. With radius 1, zenith 0 changing by 90 degrees and azimuth
    // 0, progress 0.5 gives za of about 0.785 and an eye at about (0.707, 0, 0.707) times the
    // z-eye distance.
    float r = (m_fRadius + m_fDeltaRadius * dt) * CCCamera::getZEye();
    float za = m_fRadZ + m_fRadDeltaZ * dt;
    float xa = m_fRadX + m_fRadDeltaX * dt;

    float i = sinf(za) * cosf(xa) * r;
    float j = sinf(za) * sinf(xa) * r;
    float k = cosf(za) * r;
    m_pTarget->getCamera()->setEyeXYZ(i, j, k);
}

void CCOrbitCamera::sphericalRadius(float* newRadius, float* zenith, float* azimuth)
{
    CCAssert(m_pTarget != NULL, "the orbit needs a target");
    float ex, ey, ez, cx, cy, cz, x, y, z;
    float r; // radius
    float s;

    CCCamera* pCamera = m_pTarget->getCamera();
    pCamera->getEyeXYZ(&ex, &ey, &ez);
    pCamera->getCenterXYZ(&cx, &cy, &cz);

    x = ex - cx;
    y = ey - cy;
    z = ez - cz;

    r = sqrtf(x * x + y * y + z * z);
    s = sqrtf(x * x + y * y);
    // An eye straight in front of the centre has x and y of 0. The tiny divisor avoids 0 / 0 and
    // yields azimuth 0; the one below does the same for an eye lying on the centre.
    if (s == 0.0f) {
        s = FLT_EPSILON;
    }
    if (r == 0.0f) {
        r = FLT_EPSILON;
    }

    *zenith = acosf(z / r);
    // asinf covers only -90 to 90 degrees, so the half with negative x is mirrored. For x -1 and y
    // 1 it gives 45 degrees, and the azimuth becomes 135.
    if (x < 0) {
        *azimuth = kPi - asinf(y / s);
    } else {
        *azimuth = asinf(y / s);
    }
    *newRadius = r / CCCamera::getZEye();
}

NS_CC_END
