#ifndef ENGINE2D_ACTION_CATMULL_ROM_H
#define ENGINE2D_ACTION_CATMULL_ROM_H

// The actions that move a node along a cardinal spline through the points
// of a CCPointArray.

#include "CCActionInterval.h"
#include "CCNode.h"
#include "CCPointArray.h"

NS_CC_BEGIN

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
