/*
 * Keeps spline control points as reference-counted point objects in one owned array, and evaluates
 * a spline segment from four points. Adding, inserting and replacing wrap the coordinates in a new
 * object, while reading hands back a plain copy. Reversing into a new array shares the point
 * objects; copying duplicates them. Both fill a fresh array and pass it to setControlPoints.
 */
#include "CCPointArray.h"
#include "CCObjectHold.h"

NS_CC_BEGIN

namespace {

// The points are read as CCPoint objects: the array takes no others.
CCArray* typedPoints(CCArray* points)
{
    points->setElementClass("CCPoint", ccObjectIsA<CCPoint>);
    return points;
}

} // namespace

// Never without an array: a point array made with new and not initialised
// (as scripts can) is an empty one.
CCPointArray::CCPointArray()
    : m_pControlPoints(typedPoints(new CCArray()))
{
}

CCPointArray::~CCPointArray()
{
    CC_SAFE_RELEASE(m_pControlPoints);
}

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
    // Points already held are dropped: initialising again starts from an empty array.
    CC_SAFE_RELEASE(m_pControlPoints);
    m_pControlPoints = typedPoints(new CCArray(capacity));
    return true;
}

void CCPointArray::addControlPoint(CCPoint controlPoint)
{
    CCPoint* p = new CCPoint(controlPoint.x, controlPoint.y);
    m_pControlPoints->addObject(p);
    // The array holds its own reference, so giving up the one from new leaves the array as sole
    // owner.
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
    unsigned int n = m_pControlPoints->count();
    CCAssert(n > 0, "points->count() > 0");
    // The sign is tested before the cast, since -1 as unsigned would be huge and pick the last
    // point. With 4 points, -1 gives 0 and 7 gives 3.
    unsigned int i = index < 0 ? 0u : ((unsigned int)index >= n ? n - 1 : (unsigned int)index);
    CCPoint* p = (CCPoint*)m_pControlPoints->objectAtIndex(i);
    return CCPoint(p->x, p->y);
}

unsigned int CCPointArray::count()
{
    return m_pControlPoints->count();
}

CCPointArray* CCPointArray::reverse()
{
    CCArray* newArray = new CCArray(m_pControlPoints->count());
    // Counts down to 1 and reads i - 1, because an unsigned i >= 0 would never end the loop.
    for (unsigned int i = m_pControlPoints->count(); i > 0; --i) {
        newArray->addObject(m_pControlPoints->objectAtIndex(i - 1));
    }
    CCPointArray* config = CCPointArray::create(0);
    config->setControlPoints(newArray);
    newArray->release();
    return config;
}

void CCPointArray::reverseInline()
{
    unsigned int l = m_pControlPoints->count();
    // Stops halfway, as going on would swap the pairs back. With 5 points, 0 and 4 then 1 and 3
    // change places; the middle one stays.
    for (unsigned int i = 0; i < l / 2; ++i) {
        m_pControlPoints->exchangeObjectAtIndex(i, l - i - 1);
    }
}

void CCPointArray::setControlPoints(CCArray* controlPoints)
{
    // Never without an array (see the constructor).
    if (!controlPoints) {
        controlPoints = CCArray::create();
    }
    // This sets the element class on the caller's own array, not on a copy.
    typedPoints(controlPoints);
    ccSetRetained(m_pControlPoints, controlPoints);
}

CCObject* CCPointArray::copyWithZone(CCZone* zone)
{
    CC_UNUSED_PARAM(zone);
    CCArray* newArray = new CCArray(m_pControlPoints->count());
    for (unsigned int i = 0; i < m_pControlPoints->count(); ++i) {
        CCPoint* src = (CCPoint*)m_pControlPoints->objectAtIndex(i);
        CCPoint* p = new CCPoint(src->x, src->y);
        newArray->addObject(p);
        p->release();
    }
    CCPointArray* points = new CCPointArray();
    points->initWithCapacity(10);
    points->setControlPoints(newArray);
    newArray->release();
    return points;
}

CCPoint ccCardinalSplineAt(CCPoint& p0, CCPoint& p1, CCPoint& p2, CCPoint& p3, float tension, float t)
{
    float t2 = t * t;
    float t3 = t2 * t;

    float s = (1 - tension) / 2;

    // The four weights sum to 1, so moving all points equally moves the curve equally. With
    // tension 0 and t 0.5, s is 0.5 and the weights are -0.0625, 0.5625, 0.5625 and -0.0625. With
    // tension 1, s is 0 and p0 and p3 have no influence.
    float b1 = s * (-t3 + 2 * t2 - t);
    float b2 = (2 - s) * t3 + (s - 3) * t2 + 1;
    float b3 = (s - 2) * t3 + (3 - 2 * s) * t2 + s * t;
    float b4 = s * (t3 - t2);

    float x = (p0.x * b1 + p1.x * b2 + p2.x * b3 + p3.x * b4);
    float y = (p0.y * b1 + p1.y * b2 + p2.y * b3 + p3.y * b4);
    return CCPoint(x, y);
}

NS_CC_END
