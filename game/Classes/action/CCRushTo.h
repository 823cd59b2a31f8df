#ifndef GAME_CCRUSHTO_H
#define GAME_CCRUSHTO_H

// The game's accelerated move: from a given start point to an end point in a
// straight line, from rest, the distance growing as acceleration x time^2.
// The duration follows from the distance and the acceleration. The node's
// own position is not read: it is put on the segment at the first update.

#include "CCActionInterval.h"

class CCRushTo : public engine2d::CCMoveTo
{
public:
    CCRushTo(void) : m_fAcceleration(0.0f) {}

    // acceleration in points per second squared. One that is not a positive
    // number gives no duration: the move is logged and ends at once, on the
    // end point.
    static CCRushTo* create(float acceleration, const engine2d::CCPoint& startPos,
                            const engine2d::CCPoint& endPos);

    // Despite its name the float is the acceleration.
    bool initWithDuration(float acceleration, const engine2d::CCPoint& startPos,
                          const engine2d::CCPoint& endPos);

    virtual void startWithTarget(engine2d::CCNode* pTarget);
    virtual void update(float time);
    virtual engine2d::CCObject* copyWithZone(engine2d::CCZone* pZone);

protected:
    float m_fAcceleration;
};

#endif
