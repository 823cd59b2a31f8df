#ifndef ENGINE2D_ACTION_CATMULL_ROM_H
#define ENGINE2D_ACTION_CATMULL_ROM_H

// Control-point arrays and the actions that move a node along a cardinal
// spline through them.

#include "CCActionInterval.h"
#include "CCNode.h"

NS_CC_BEGIN

class CCArray;

// An ordered list of control points (CCPoint objects in a CCArray). It is a
// node only by descent.
class CC_DLL CCPointArray : public CCNode
{
public:
    CCPointArray(void) : m_pControlPoints(NULL) {}
    virtual ~CCPointArray(void);

    bool initWithCapacity(unsigned int capacity);

    // Each stores a new point object with the given coordinates.
    void addControlPoint(CCPoint controlPoint);
    // index in 0 .. count.
    void insertControlPoint(CCPoint& controlPoint, unsigned int index);
    // index in 0 .. count - 1; the old point is released.
    void replaceControlPoint(CCPoint& controlPoint, unsigned int index);
    void removeControlPointAtIndex(unsigned int index);

    // A copy of the point at index clamped into 0 .. count - 1: below 0
    // gives the first point, past the end the last. The array must not be
    // empty.
    CCPoint getControlPointAtIndex(int index);

    unsigned int count(void);

    // A new autoreleased array holding the same point objects in reverse.
    CCPointArray* reverse(void);
    void reverseInline(void);

    // A new array of copied points (none shared), owned by the caller.
    virtual CCObject* copyWithZone(CCZone* zone);

    CCArray* getControlPoints(void) { return m_pControlPoints; }
    // Retains the new store (null allowed), releases the old one.
    void setControlPoints(CCArray* controlPoints);

    static CCPointArray* create(unsigned int capacity);

protected:
    CCArray* m_pControlPoints;
};

// The point at t (0 to 1) of the cardinal-spline segment from p1 to p2, with
// p0 and p3 as its outer neighbours; s = (1 - tension) / 2.
CCPoint CC_DLL ccCardinalSplineAt(CCPoint& p0, CCPoint& p1, CCPoint& p2, CCPoint& p3, float tension, float t);

// Along a cardinal spline through absolute points. Each segment takes
// 1/count of the progress, so the curve reaches the last point at
// (count - 1)/count, overshoots it slightly and comes back at t = 1. A copy
// of any spline action is a CCCardinalSplineTo over the same point array.
class CC_DLL CCCardinalSplineTo : public CCActionInterval
{
public:
    CCCardinalSplineTo(void) : m_pPoints(NULL), m_fDeltaT(0.0f), m_fTension(0.0f) {}
    virtual ~CCCardinalSplineTo(void);

    // Asserts at least one point; retains the array.
    bool initWithDuration(float duration, CCPointArray* points, float tension);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void startWithTarget(CCNode* pTarget);
    // Does nothing while the array holds no point.
    virtual void update(float time);
    virtual CCActionInterval* reverse(void);

    // Where the spline puts the node.
    virtual void updatePosition(CCPoint& newPos);

    CCPointArray* getPoints(void) { return m_pPoints; }
    // Retains the new array (null allowed), releases the old one.
    void setPoints(CCPointArray* points);

    static CCCardinalSplineTo* create(float duration, CCPointArray* points, float tension);

protected:
    CCPointArray* m_pPoints;
    float m_fDeltaT;
    float m_fTension;
};

// The same with points relative to the node's position at start.
class CC_DLL CCCardinalSplineBy : public CCCardinalSplineTo
{
public:
    virtual void startWithTarget(CCNode* pTarget);
    // Retraces the path backwards, relative to where it ended.
    virtual CCActionInterval* reverse(void);
    virtual void updatePosition(CCPoint& newPos);

    static CCCardinalSplineBy* create(float duration, CCPointArray* points, float tension);

protected:
    CCPoint m_startPosition;
};

// Cardinal splines with the tension 0.5.
class CC_DLL CCCatmullRomTo : public CCCardinalSplineTo
{
public:
    bool initWithDuration(float dt, CCPointArray* points);

    static CCCatmullRomTo* create(float dt, CCPointArray* points);
};

class CC_DLL CCCatmullRomBy : public CCCardinalSplineBy
{
public:
    bool initWithDuration(float dt, CCPointArray* points);

    static CCCatmullRomBy* create(float dt, CCPointArray* points);
};

NS_CC_END

#endif
