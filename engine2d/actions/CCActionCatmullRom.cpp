/*
 * Moves a node along a curve: each update turns the progress into a segment index and a local
 * parameter, blends four neighbouring control points and hands the result to the virtual
 * updatePosition. The relative action reuses all of that and adds the position it recorded at its
 * start. The segment width is worked out in startWithTarget, so a start has to come before the
 * updates. The point array is retained, not duplicated, so an edit to it shows in the action that
 * holds it and in its copies.
 */
#include "CCActionCatmullRom.h"

#include "CCActionCopy.h"
#include "CCArray.h"
#include "CCCreate.h"
#include "CCPointExtension.h"
#include "CCObjectHold.h"

NS_CC_BEGIN

// ---- CCCardinalSplineTo

CCCardinalSplineTo* CCCardinalSplineTo::create(float duration, CCPointArray* points, float tension)
{
    return ccCreateWith<CCCardinalSplineTo>(&CCCardinalSplineTo::initWithDuration, duration, points, tension);
}

bool CCCardinalSplineTo::initWithDuration(float duration, CCPointArray* points, float tension)
{
    CCAssert(points && points->count() > 0, "points->count() > 0");
    if (!CCActionInterval::initWithDuration(duration)) {
        return false;
    }
    setPoints(points);
    m_fTension = tension;
    return true;
}

CCCardinalSplineTo::~CCCardinalSplineTo(void)
{
    CC_SAFE_RELEASE(m_pPoints);
}

void CCCardinalSplineTo::setPoints(CCPointArray* points)
{
    ccSetRetained(m_pPoints, points);
}

void CCCardinalSplineTo::startWithTarget(CCNode* pTarget)
{
    CCActionInterval::startWithTarget(pTarget);
    unsigned int n = m_pPoints ? m_pPoints->count() : 0;
    // One share per point, not per gap: with 5 points it is 0.2, so the 4 gaps are done at
    // progress 0.8. It is fixed here, and points added during a run do not change it unless it was
    // 0.
    m_fDeltaT = n > 0 ? 1.0f / n : 0.0f;
}

CCObject* CCCardinalSplineTo::copyWithZone(CCZone* pZone)
{
    CCZone* pNewZone = NULL;
    // Takes pZone by reference and may replace it, so the base copy below fills this same object.
    CCCardinalSplineTo* pRet = ccActionCopyTarget<CCCardinalSplineTo>(pZone, pNewZone);
    CCActionInterval::copyWithZone(pZone);
    if (m_pPoints && m_pPoints->count() > 0) {
        pRet->initWithDuration(m_fDuration, m_pPoints, m_fTension);
    } else {
        // A source emptied by its owner: the copy carries what there is.
        pRet->setPoints(m_pPoints);
        pRet->m_fTension = m_fTension;
    }
    CC_SAFE_DELETE(pNewZone);
    return pRet;
}

void CCCardinalSplineTo::update(float time)
{
    unsigned int n = m_pPoints ? m_pPoints->count() : 0;
    if (n == 0 || !m_pTarget) {
        return;
    }
    // Points added after a start on an empty array.
    float deltaT = m_fDeltaT > 0 ? m_fDeltaT : 1.0f / n;

    int p;
    float lt;
    if (time == 1) {
        // With 4 points p is 3, so the end of the segment is index 4, which clamps to the last
        // point; lt = 1 lands exactly there.
        p = (int)n - 1;
        lt = 1;
    } else {
        // Progress outside 0..1 (eases): below 0 extrapolates the first
        // segment, past the end every lookup clamps to the last point.
        float q = time / deltaT;
        // Written as a negation so that a NaN also ends up in segment 0 and never reaches the cast
        // to int.
        if (!(q > 0)) {
            p = 0;
        } else if (q > (float)n) {
            p = (int)n;
        } else {
            p = (int)q;
        }
        // Example with 4 points: time 0.6 gives q = 2.4, p = 2 and lt = (0.6 - 0.5) / 0.25 = 0.4.
        lt = (time - deltaT * (float)p) / deltaT;
    }

    CCPoint pp0 = m_pPoints->getControlPointAtIndex(p - 1);
    CCPoint pp1 = m_pPoints->getControlPointAtIndex(p + 0);
    CCPoint pp2 = m_pPoints->getControlPointAtIndex(p + 1);
    CCPoint pp3 = m_pPoints->getControlPointAtIndex(p + 2);

    CCPoint newPos = ccCardinalSplineAt(pp0, pp1, pp2, pp3, m_fTension, lt);
    this->updatePosition(newPos);
}

void CCCardinalSplineTo::updatePosition(CCPoint& newPos)
{
    m_pTarget->setPosition(newPos);
}

CCActionInterval* CCCardinalSplineTo::reverse(void)
{
    // The reversed points are a separate array, so this action keeps its own order.
    CCPointArray* pReverse = m_pPoints->reverse();
    return CCCardinalSplineTo::create(m_fDuration, pReverse, m_fTension);
}

// ---- CCCardinalSplineBy

CCCardinalSplineBy* CCCardinalSplineBy::create(float duration, CCPointArray* points, float tension)
{
    return ccCreateWith<CCCardinalSplineBy>(&CCCardinalSplineBy::initWithDuration, duration, points, tension);
}

void CCCardinalSplineBy::updatePosition(CCPoint& newPos)
{
    m_pTarget->setPosition(ccpAdd(newPos, m_startPosition));
}

// Works on steps instead of positions: reverse their order, negate them and sum them up again.
// Example in x: 0, 10, 30 become the steps 0, 10, 20, then 0, 20, 10, and finally 0, -20, -30.
CCActionInterval* CCCardinalSplineBy::reverse(void)
{
    CCPointArray* copyConfig = (CCPointArray*)m_pPoints->copy();
    unsigned int n = copyConfig->count();

    // Each point from the second on as its difference from the one before.
    CCPoint p = copyConfig->getControlPointAtIndex(0);
    for (unsigned int i = 1; i < n; ++i) {
        CCPoint current = copyConfig->getControlPointAtIndex((int)i);
        CCPoint diff = ccpSub(current, p);
        copyConfig->replaceControlPoint(diff, i);
        // The slot now holds a difference, so the original point is kept for the next subtraction.
        p = current;
    }

    CCPointArray* pReverse = copyConfig->reverse();
    copyConfig->release();

    // The first point (now last) becomes the negated start.
    p = pReverse->getControlPointAtIndex((int)pReverse->count() - 1);
    pReverse->removeControlPointAtIndex(pReverse->count() - 1);
    p = ccpNeg(p);
    pReverse->insertControlPoint(p, 0);

    for (unsigned int i = 1; i < pReverse->count(); ++i) {
        CCPoint current = pReverse->getControlPointAtIndex((int)i);
        current = ccpNeg(current);
        CCPoint abs = ccpAdd(current, p);
        pReverse->replaceControlPoint(abs, i);
        p = abs;
    }
    return CCCardinalSplineBy::create(m_fDuration, pReverse, m_fTension);
}

void CCCardinalSplineBy::startWithTarget(CCNode* pTarget)
{
    CCCardinalSplineTo::startWithTarget(pTarget);
    // Read at each start, so a repeated run sets out from where the node then stands.
    m_startPosition = pTarget->getPosition();
}

// ---- Catmull-Rom

CCCatmullRomTo* CCCatmullRomTo::create(float dt, CCPointArray* points)
{
    return ccCreateWith<CCCatmullRomTo>(&CCCatmullRomTo::initWithDuration, dt, points);
}

bool CCCatmullRomTo::initWithDuration(float dt, CCPointArray* points)
{
    // The inherited reverse passes the stored tension on, so the way back is a cardinal spline
    // with 0.5 too.
    return CCCardinalSplineTo::initWithDuration(dt, points, 0.5f);
}

CCCatmullRomBy* CCCatmullRomBy::create(float dt, CCPointArray* points)
{
    return ccCreateWith<CCCatmullRomBy>(&CCCatmullRomBy::initWithDuration, dt, points);
}

bool CCCatmullRomBy::initWithDuration(float dt, CCPointArray* points)
{
    return CCCardinalSplineTo::initWithDuration(dt, points, 0.5f);
}

NS_CC_END
