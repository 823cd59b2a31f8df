#ifndef ENGINE2D_POINT_ARRAY_H
#define ENGINE2D_POINT_ARRAY_H

// The control points of a cardinal spline, and the evaluation of one spline
// segment. Shared by the spline actions and the spline drawing primitive.

#include "CCNode.h"

NS_CC_BEGIN

class CC_DLL CCPointArray : public CCNode
{
public:
    CCPointArray();
    virtual ~CCPointArray();

    static CCPointArray* create(unsigned int capacity);
    bool initWithCapacity(unsigned int capacity);

    // Each stores a new point object with the coordinates of controlPoint.
    void addControlPoint(CCPoint controlPoint);
    // index 0 to count (asserted by the array).
    void insertControlPoint(CCPoint& controlPoint, unsigned int index);
    // index 0 to count - 1 (asserted by the array).
    void replaceControlPoint(CCPoint& controlPoint, unsigned int index);
    void removeControlPointAtIndex(unsigned int index);

    // A copy of the point at index clamped into 0 to count - 1: below 0 the
    // first point, past the end the last. Asserts a non-empty array.
    CCPoint getControlPointAtIndex(int index);
    unsigned int count();

    // A new autoreleased array of the same point objects in reverse order.
    CCPointArray* reverse();
    void reverseInline();

    CCArray* getControlPoints() { return m_pControlPoints; }
    void setControlPoints(CCArray* controlPoints);

    // Owned by the caller; shares no point with the source.
    virtual CCObject* copyWithZone(CCZone* zone) override;

protected:
    CCArray* m_pControlPoints;
};

// The point at t (0 to 1) of the cardinal-spline segment from p1 to p2 with
// outer neighbours p0 and p3, for s = (1 - tension) / 2; t = 0 gives p1 and
// t = 1 gives p2.
extern CC_DLL CCPoint ccCardinalSplineAt(CCPoint& p0, CCPoint& p1, CCPoint& p2, CCPoint& p3, float tension, float t);

NS_CC_END

#endif
