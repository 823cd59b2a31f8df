#include "CCActionCatmullRom.h"

#include "CCActionCopy.h"
#include "CCArray.h"
#include "CCPointExtension.h"

NS_CC_BEGIN

// ---- CCPointArray

CCPointArray* CCPointArray::create(unsigned int capacity)
{
    CCPointArray* ret = new CCPointArray();
    if (ret->initWithCapacity(capacity)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return NULL;
}

bool CCPointArray::initWithCapacity(unsigned int capacity)
{
    CCArray* points = new CCArray();
    points->initWithCapacity(capacity);
    CC_SAFE_RELEASE(m_pControlPoints);
    m_pControlPoints = points;
    return true;
}

CCPointArray::~CCPointArray(void)
{
    CC_SAFE_RELEASE(m_pControlPoints);
}

CCObject* CCPointArray::copyWithZone(CCZone* zone)
{
    CC_UNUSED_PARAM(zone);
    CCArray* newArray = m_pControlPoints ? (CCArray*)m_pControlPoints->copy() : NULL;
    CCPointArray* points = new CCPointArray();
    points->initWithCapacity(10);
    points->setControlPoints(newArray);
    CC_SAFE_RELEASE(newArray);
    return points;
}

void CCPointArray::setControlPoints(CCArray* controlPoints)
{
    CC_SAFE_RETAIN(controlPoints);
    CC_SAFE_RELEASE(m_pControlPoints);
    m_pControlPoints = controlPoints;
}

void CCPointArray::addControlPoint(CCPoint controlPoint)
{
    CCPoint* p = new CCPoint(controlPoint.x, controlPoint.y);
    m_pControlPoints->addObject(p);
    p->release();
}

void CCPointArray::insertControlPoint(CCPoint& controlPoint, unsigned int index)
{
    CCPoint* p = new CCPoint(controlPoint.x, controlPoint.y);
    m_pControlPoints->insertObject(p, index);
    p->release();
}

void CCPointArray::replaceControlPoint(CCPoint& controlPoint, unsigned int index)
{
    CCPoint* p = new CCPoint(controlPoint.x, controlPoint.y);
    m_pControlPoints->replaceObjectAtIndex(index, p);
    p->release();
}

void CCPointArray::removeControlPointAtIndex(unsigned int index)
{
    m_pControlPoints->removeObjectAtIndex(index);
}

CCPoint CCPointArray::getControlPointAtIndex(int index)
{
    int last = (int)m_pControlPoints->count() - 1;
    if (index > last) {
        index = last;
    }
    if (index < 0) {
        index = 0;
    }
    CCPoint* p = (CCPoint*)m_pControlPoints->objectAtIndex((unsigned int)index);
    return *p;
}

unsigned int CCPointArray::count(void)
{
    return m_pControlPoints ? m_pControlPoints->count() : 0;
}

CCPointArray* CCPointArray::reverse(void)
{
    unsigned int n = count();
    CCArray* newArray = new CCArray();
    newArray->initWithCapacity(n);
    for (unsigned int i = n; i > 0; --i) {
        newArray->addObject(m_pControlPoints->objectAtIndex(i - 1));
    }
    CCPointArray* config = CCPointArray::create(0);
    config->setControlPoints(newArray);
    newArray->release();
    return config;
}

void CCPointArray::reverseInline(void)
{
    unsigned int l = count();
    for (unsigned int i = 0; i < l / 2; ++i) {
        m_pControlPoints->exchangeObjectAtIndex(i, l - i - 1);
    }
}

// ---- the segment

CCPoint ccCardinalSplineAt(CCPoint& p0, CCPoint& p1, CCPoint& p2, CCPoint& p3, float tension, float t)
{
    float t2 = t * t;
    float t3 = t2 * t;

    // The four weights add up to 1.
    float s = (1 - tension) / 2;

    float b1 = s * ((-t3 + (2 * t2)) - t);
    float b2 = (2 - s) * t3 + (s - 3) * t2 + 1;
    float b3 = (s - 2) * t3 + (3 - 2 * s) * t2 + s * t;
    float b4 = s * (t3 - t2);

    float x = (p0.x * b1 + p1.x * b2 + p2.x * b3 + p3.x * b4);
    float y = (p0.y * b1 + p1.y * b2 + p2.y * b3 + p3.y * b4);
    return ccp(x, y);
}

// ---- CCCardinalSplineTo

CCCardinalSplineTo* CCCardinalSplineTo::create(float duration, CCPointArray* points, float tension)
{
    CCCardinalSplineTo* ret = new CCCardinalSplineTo();
    if (ret->initWithDuration(duration, points, tension)) {
        ret->autorelease();
        return ret;
    }
    CC_SAFE_RELEASE(ret);
    return NULL;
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
    CC_SAFE_RETAIN(points);
    CC_SAFE_RELEASE(m_pPoints);
    m_pPoints = points;
}

void CCCardinalSplineTo::startWithTarget(CCNode* pTarget)
{
    CCActionInterval::startWithTarget(pTarget);
    unsigned int n = m_pPoints ? m_pPoints->count() : 0;
    m_fDeltaT = n > 0 ? 1.0f / n : 0.0f;
}

CCObject* CCCardinalSplineTo::copyWithZone(CCZone* pZone)
{
    CCZone* pNewZone = NULL;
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
        p = (int)n - 1;
        lt = 1;
    } else {
        // Progress outside 0..1 (eases): below 0 extrapolates the first
        // segment, past the end every lookup clamps to the last point.
        float q = time / deltaT;
        if (!(q > 0)) {
            p = 0;
        } else if (q > (float)n) {
            p = (int)n;
        } else {
            p = (int)q;
        }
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
    CCPointArray* pReverse = m_pPoints->reverse();
    return CCCardinalSplineTo::create(m_fDuration, pReverse, m_fTension);
}

// ---- CCCardinalSplineBy

CCCardinalSplineBy* CCCardinalSplineBy::create(float duration, CCPointArray* points, float tension)
{
    CCCardinalSplineBy* ret = new CCCardinalSplineBy();
    if (ret->initWithDuration(duration, points, tension)) {
        ret->autorelease();
        return ret;
    }
    CC_SAFE_RELEASE(ret);
    return NULL;
}

void CCCardinalSplineBy::updatePosition(CCPoint& newPos)
{
    m_pTarget->setPosition(ccpAdd(newPos, m_startPosition));
}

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
    m_startPosition = pTarget->getPosition();
}

// ---- Catmull-Rom

CCCatmullRomTo* CCCatmullRomTo::create(float dt, CCPointArray* points)
{
    CCCatmullRomTo* ret = new CCCatmullRomTo();
    if (ret->initWithDuration(dt, points)) {
        ret->autorelease();
        return ret;
    }
    CC_SAFE_DELETE(ret);
    return NULL;
}

bool CCCatmullRomTo::initWithDuration(float dt, CCPointArray* points)
{
    return CCCardinalSplineTo::initWithDuration(dt, points, 0.5f);
}

CCCatmullRomBy* CCCatmullRomBy::create(float dt, CCPointArray* points)
{
    CCCatmullRomBy* ret = new CCCatmullRomBy();
    if (ret->initWithDuration(dt, points)) {
        ret->autorelease();
        return ret;
    }
    CC_SAFE_DELETE(ret);
    return NULL;
}

bool CCCatmullRomBy::initWithDuration(float dt, CCPointArray* points)
{
    return CCCardinalSplineTo::initWithDuration(dt, points, 0.5f);
}

NS_CC_END
