#ifndef ENGINE2D_ACTION_GRID_H
#define ENGINE2D_ACTION_GRID_H

// Grid effects: interval actions that deform the grid through which their
// target is drawn. Starting one installs a new grid of its kind on the target
// (switching off an active one), or takes over the target's grid when that is
// marked for reuse. Stopping one leaves the grid active in its last state.

#include "CCActionInstant.h"
#include "CCActionInterval.h"

#include <cstdlib>

NS_CC_BEGIN

class CCGridBase;
class CCGrid3D;
class CCTiledGrid3D;

class CC_DLL CCGridAction : public CCActionInterval
{
public:
    CCGridAction(void) : m_sGridSize(ccg(0, 0)) {}

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void startWithTarget(CCNode* pTarget);
    // The effect played backwards in time (a reverse-time action around this
    // very action).
    virtual CCActionInterval* reverse(void);

    virtual bool initWithSize(const ccGridSize& gridSize, float duration);
    // A new autoreleased grid of the action's kind, or null. A plain grid
    // action has no kind: null, and it leaves its target alone.
    virtual CCGridBase* getGrid(void);

    const ccGridSize& getGridSize(void) { return m_sGridSize; }

    static CCGridAction* create(const ccGridSize& gridSize, float duration);

protected:
    // Whether a grid marked for reuse is of this action's kind.
    virtual bool acceptsGrid(CCGridBase* pGrid);

    ccGridSize m_sGridSize;
};

// Effects over one surface of shared vertices. The accessors work on the
// target's grid; without a 3D grid there they read zero and write nothing.
class CC_DLL CCGrid3DAction : public CCGridAction
{
public:
    virtual CCGridBase* getGrid(void);

    ccVertex3F vertex(const ccGridSize& pos);
    ccVertex3F originalVertex(const ccGridSize& pos);
    void setVertex(const ccGridSize& pos, const ccVertex3F& vertex);

    // The target's grid when it is a 3D grid, else null.
    CCGrid3D* getTargetGrid(void);

protected:
    virtual bool acceptsGrid(CCGridBase* pGrid);
};

// Effects over separate tiles. The accessors work on the target's grid;
// without a tiled grid there they read zero and write nothing.
class CC_DLL CCTiledGrid3DAction : public CCGridAction
{
public:
    virtual CCGridBase* getGrid(void);

    ccQuad3 tile(const ccGridSize& pos);
    ccQuad3 originalTile(const ccGridSize& pos);
    void setTile(const ccGridSize& pos, const ccQuad3& coords);

    // The target's grid when it is a tiled grid, else null.
    CCTiledGrid3D* getTargetGrid(void);

protected:
    virtual bool acceptsGrid(CCGridBase* pGrid);
};

// The interval action whose amplitude rate a wrapper drives: the effect
// itself, or the effect inside a reverse-time action. Null for actions
// without an amplitude.
CC_DLL CCActionInterval* ccAmplitudeActionOf(CCAction* pAction);

// The shaking effects' offset: rand() mod (2 * range) - range, that is
// -range .. range-1 for a positive range. A range of 0 would divide by zero:
// no offset, and no draw from the generator.
inline float ccGridShakeOffset(int range)
{
    if (range == 0) {
        return 0.0f;
    }
    return (float)(rand() % (2LL * range) - range);
}

// The amplitude accessors of the effects that have one: amplitude given at
// creation, rate 1.0 then; they displace by amplitude x rate. The rate
// accessors override the interval action's, so the wrappers below can drive
// them.
#define CC_GRID_AMPLITUDE_ACCESSORS                                                    \
    float getAmplitude(void) { return m_fAmplitude; }                                  \
    void setAmplitude(float fAmplitude) { m_fAmplitude = fAmplitude; }                 \
    virtual float getAmplitudeRate(void) { return m_fAmplitudeRate; }                  \
    virtual void setAmplitudeRate(float fAmplitudeRate) { m_fAmplitudeRate = fAmplitudeRate; }

// The three amplitude wrappers differ only in their factor (update). Each
// owns its inner action (retained by initWithAction, which is false, logged,
// for an action without an amplitude) and starts it on its own target;
// stopping a wrapper does not stop it. The reverse wraps the inner reverse
// at rate 1.
#define CC_AMPLITUDE_WRAPPER_MEMBERS(WrapperClass)                      \
public:                                                                 \
    WrapperClass(void) : m_fRate(1.0f), m_pOther(NULL) {}               \
    virtual ~WrapperClass(void);                                        \
                                                                        \
    bool initWithAction(CCAction* pAction, float duration);             \
                                                                        \
    virtual void startWithTarget(CCNode* pTarget);                      \
    virtual void update(float time);                                    \
    virtual CCActionInterval* reverse(void);                            \
                                                                        \
    float getRate(void) { return m_fRate; }                             \
    void setRate(float fRate) { m_fRate = fRate; }                      \
    CCActionInterval* getInnerAction(void) { return m_pOther; }         \
                                                                        \
    static WrapperClass* create(CCAction* pAction, float duration);     \
                                                                        \
protected:                                                              \
    float m_fRate;                                                      \
    CCActionInterval* m_pOther;

// Drives an effect's amplitude rate over the wrapper's own duration: the rate
// rises over the first half and falls over the second (factor f^rate).
class CC_DLL CCAccelDeccelAmplitude : public CCActionInterval
{
    CC_AMPLITUDE_WRAPPER_MEMBERS(CCAccelDeccelAmplitude)
};

// The amplitude rate rises as t^rate.
class CC_DLL CCAccelAmplitude : public CCActionInterval
{
    CC_AMPLITUDE_WRAPPER_MEMBERS(CCAccelAmplitude)
};

// The amplitude rate falls as (1 - t)^rate.
class CC_DLL CCDeccelAmplitude : public CCActionInterval
{
    CC_AMPLITUDE_WRAPPER_MEMBERS(CCDeccelAmplitude)
};

// Switches off the target's active grid.
class CC_DLL CCStopGrid : public CCActionInstant
{
public:
    virtual void startWithTarget(CCNode* pTarget);

    static CCStopGrid* create(void);
};

// Lets the next `times` grid actions take over the target's active grid in
// its deformed state.
class CC_DLL CCReuseGrid : public CCActionInstant
{
public:
    CCReuseGrid(void) : m_nTimes(0) {}

    bool initWithTimes(int times);
    virtual void startWithTarget(CCNode* pTarget);

    static CCReuseGrid* create(int times);

protected:
    int m_nTimes;
};

NS_CC_END

#endif
