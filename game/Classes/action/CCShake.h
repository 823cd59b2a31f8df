#ifndef GAME_CCSHAKE_H
#define GAME_CCSHAKE_H

// The game's shake: for its duration the node is thrown to random positions
// around where it stood at start, on every n-th update, and put back there
// when the action stops (at its end or when removed early).

#include "CCActionInterval.h"

class CCShake : public engine2d::CCActionInterval
{
public:
    CCShake(void);
    virtual ~CCShake(void) {}

    // strength: the largest displacement on both axes, in points; a jolt on
    // every update.
    static CCShake* create(float d, float strength);
    // interval: a jolt every interval-th update; 0 is taken as 1, a
    // negative interval as its absolute value.
    static CCShake* createWithStrength(float d, float strengthX, float strengthY, int interval);

    bool initWithDuration(float d, float strengthX, float strengthY, int interval);

    virtual void startWithTarget(engine2d::CCNode* pTarget);
    virtual void update(float time);
    virtual void stop(void);
    // A shake of the same duration, strengths and interval.
    virtual engine2d::CCObject* copyWithZone(engine2d::CCZone* pZone);

protected:
    float m_initialX;
    float m_initialY;
    float m_strength_x;
    float m_strength_y;
    int m_interval;
    // Updates over the action's whole life; not reset by a start.
    int m_counter;
};

#endif
