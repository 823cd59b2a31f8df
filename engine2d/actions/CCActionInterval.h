#ifndef ENGINE2D_ACTION_INTERVAL_H
#define ENGINE2D_ACTION_INTERVAL_H

// An action that runs over a duration: turns the time stepped since its
// start into a progress t in [0, 1] and applies it through update(t).

#include "CCFiniteTimeAction.h"
#include "CCGeometry.h"
#include "ccTypes.h"

#include <cstdarg>
#include <vector>

NS_CC_BEGIN

class CC_DLL CCActionInterval : public CCFiniteTimeAction
{
public:
    CCActionInterval() : m_elapsed(0.0f), m_bFirstTick(true) {}
    virtual ~CCActionInterval() {}

    // A plain interval action: it only takes time. Autoreleased.
    static CCActionInterval* create(float d);

    // A duration of 0 is stored as FLT_EPSILON, so every interval action
    // takes at least one step after its first.
    bool initWithDuration(float d);

    float getElapsed(void) { return m_elapsed; }

    virtual bool isDone(void);
    virtual CCObject* copyWithZone(CCZone* pZone);
    // The first step after a start calls update(0) and ignores dt.
    virtual void step(float dt);
    virtual void startWithTarget(CCNode* pTarget);
    // No reverse for the base class: asserts.
    virtual CCActionInterval* reverse(void);

    // Only grid effects with an amplitude have these; the base asserts.
    virtual void setAmplitudeRate(float amp);
    virtual float getAmplitudeRate(void);

protected:
    float m_elapsed;    // seconds since the first step
    bool m_bFirstTick;
};

class CCArray;

// ---------------------------------------------------------------- composition
//
// Composites drive their inner actions through startWithTarget, update(t)
// and stop, never through step (but the repeat-forever action, which steps
// its inner action), retain them, and copy them deeply.

// One action after the other. Longer lists are folded from the left into
// nested pairs; an array of more than 64 actions into a balanced tree of
// pairs (the same order, a nesting that grows with the logarithm of its
// length).
class CC_DLL CCSequence : public CCActionInterval
{
public:
    CCSequence(void) : m_split(0.0f), m_last(-1) { m_pActions[0] = m_pActions[1] = NULL; }
    virtual ~CCSequence(void);

    // Asserts both actions. The duration is the sum of theirs.
    bool initWithTwoActions(CCFiniteTimeAction* pActionOne, CCFiniteTimeAction* pActionTwo);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void startWithTarget(CCNode* pTarget);
    virtual void stop(void);
    virtual void update(float t);
    virtual CCActionInterval* reverse(void);

    // A null-terminated list: null for a null first action, the first action
    // itself when it is alone.
    static CCFiniteTimeAction* create(CCFiniteTimeAction* pAction1, ...);
    static CCFiniteTimeAction* createWithVariableList(CCFiniteTimeAction* pAction1, va_list args);
    // Asserts a non-empty array; one element is returned as it is.
    static CCFiniteTimeAction* create(CCArray* arrayOfActions);
    static CCSequence* createWithTwoActions(CCFiniteTimeAction* pActionOne, CCFiniteTimeAction* pActionTwo);
    // The nest depth and size (CCAction) that create or createWithTwoActions
    // would give, without building anything.
    static void measure(CCArray* arrayOfActions, unsigned int* pDepth, unsigned int* pSize);
    static void measure(CCFiniteTimeAction* pActionOne, CCFiniteTimeAction* pActionTwo, unsigned int* pDepth,
                        unsigned int* pSize);

    CCFiniteTimeAction* getFirstAction(void) { return m_pActions[0]; }
    CCFiniteTimeAction* getSecondAction(void) { return m_pActions[1]; }

protected:
    CCFiniteTimeAction* m_pActions[2];
    // The share of the progress at which the second action takes over.
    float m_split;
    // Index of the action updated last; -1 before the first update.
    int m_last;
};

// An action a number of times. An instant inner action runs one time less
// than asked (all in the repeat's second frame), as the game's scripts
// expect.
class CC_DLL CCRepeat : public CCActionInterval
{
public:
    CCRepeat(void)
    : m_uTimes(0), m_uGivenTimes(0), m_uTotal(0), m_fNextDt(0.0f)
    , m_bActionInstant(false), m_pInnerAction(NULL) {}
    virtual ~CCRepeat(void);

    // Asserts an action.
    bool initWithAction(CCFiniteTimeAction* pAction, unsigned int times);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void startWithTarget(CCNode* pTarget);
    virtual void stop(void);
    virtual void update(float dt);
    // Done when every repetition has been counted.
    virtual bool isDone(void);
    virtual CCActionInterval* reverse(void);

    void setInnerAction(CCFiniteTimeAction* pAction);
    CCFiniteTimeAction* getInnerAction(void) { return m_pInnerAction; }

    static CCRepeat* create(CCFiniteTimeAction* pAction, unsigned int times);

protected:

    // Repetitions to count (one less than given for an instant action).
    unsigned int m_uTimes;
    // The count given at creation, for copies and reverses.
    unsigned int m_uGivenTimes;
    unsigned int m_uTotal;
    // Progress at which the current repetition ends.
    float m_fNextDt;
    bool m_bActionInstant;
    CCFiniteTimeAction* m_pInnerAction;
};

// Restarts an interval action without end, carrying the overshoot of each
// finished cycle into the next. Its duration stays 0; it is never done.
class CC_DLL CCRepeatForever : public CCActionInterval
{
public:
    CCRepeatForever(void) : m_pInnerAction(NULL) {}
    virtual ~CCRepeatForever(void);

    // Asserts an action.
    bool initWithAction(CCActionInterval* pAction);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void startWithTarget(CCNode* pTarget);
    virtual void stop(void);
    virtual void step(float dt);
    virtual bool isDone(void);
    virtual CCActionInterval* reverse(void);

    void setInnerAction(CCActionInterval* pAction);
    CCActionInterval* getInnerAction(void) { return m_pInnerAction; }

    static CCRepeatForever* create(CCActionInterval* pAction);

protected:
    CCActionInterval* m_pInnerAction;
};

// Two actions at once; the shorter one is lengthened by a delay.
class CC_DLL CCSpawn : public CCActionInterval
{
public:
    CCSpawn(void) : m_pOne(NULL), m_pTwo(NULL) {}
    virtual ~CCSpawn(void);

    // Asserts both actions.
    bool initWithTwoActions(CCFiniteTimeAction* pAction1, CCFiniteTimeAction* pAction2);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void startWithTarget(CCNode* pTarget);
    virtual void stop(void);
    virtual void update(float t);
    virtual CCActionInterval* reverse(void);

    // The same folding rules as the sequence's.
    static CCFiniteTimeAction* create(CCFiniteTimeAction* pAction1, ...);
    static CCFiniteTimeAction* createWithVariableList(CCFiniteTimeAction* pAction1, va_list args);
    static CCFiniteTimeAction* create(CCArray* arrayOfActions);
    static CCSpawn* createWithTwoActions(CCFiniteTimeAction* pAction1, CCFiniteTimeAction* pAction2);
    // The nest depth and size (CCAction) that create or createWithTwoActions
    // would give, without building anything.
    static void measure(CCArray* arrayOfActions, unsigned int* pDepth, unsigned int* pSize);
    static void measure(CCFiniteTimeAction* pAction1, CCFiniteTimeAction* pAction2, unsigned int* pDepth,
                        unsigned int* pSize);

    // The two actions as lengthened.
    CCFiniteTimeAction* getActionOne(void) { return m_pOne; }
    CCFiniteTimeAction* getActionTwo(void) { return m_pTwo; }

protected:
    CCFiniteTimeAction* m_pOne;
    CCFiniteTimeAction* m_pTwo;
};

// Waits.
class CC_DLL CCDelayTime : public CCActionInterval
{
public:
    virtual void update(float time);
    virtual CCActionInterval* reverse(void);
    virtual CCObject* copyWithZone(CCZone* pZone);

    static CCDelayTime* create(float d);
};

// Plays an action backwards in time: update(1 - t).
class CC_DLL CCReverseTime : public CCActionInterval
{
public:
    CCReverseTime(void) : m_pOther(NULL) {}
    virtual ~CCReverseTime(void);

    // Asserts an action other than the one held.
    bool initWithAction(CCFiniteTimeAction* pAction);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void startWithTarget(CCNode* pTarget);
    virtual void stop(void);
    virtual void update(float time);
    // A copy of the action it plays backwards.
    virtual CCActionInterval* reverse(void);

    static CCReverseTime* create(CCFiniteTimeAction* pAction);

    // The action played backwards.
    CCFiniteTimeAction* getInnerAction(void) { return m_pOther; }

protected:
    CCFiniteTimeAction* m_pOther;
};

// Runs an action on another node than the one it is run on; it is filed and
// removed under the node it is run on.
class CC_DLL CCTargetedAction : public CCActionInterval
{
public:
    CCTargetedAction(void) : m_pForcedTarget(NULL), m_pAction(NULL) {}
    virtual ~CCTargetedAction(void);

    // The forced target may be null; the action may not.
    bool initWithTarget(CCNode* pTarget, CCFiniteTimeAction* pAction);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void startWithTarget(CCNode* pTarget);
    // Stops the inner action only.
    virtual void stop(void);
    virtual void update(float time);

    virtual CCNode* getForcedTarget(void) { return m_pForcedTarget; }
    virtual void setForcedTarget(CCNode* pForcedTarget);

    static CCTargetedAction* create(CCNode* pTarget, CCFiniteTimeAction* pAction);

protected:
    CCNode* m_pForcedTarget;
    CCFiniteTimeAction* m_pAction;
};

// ---------------------------------------------------------------- transforms
//
// Each captures its start value once, in startWithTarget, writes start +
// difference x t on every update through the node's setters, and restores
// nothing when stopped. Angles are degrees.

// Turns to an angle the shorter way (the start reduced modulo 360).
class CC_DLL CCRotateTo : public CCActionInterval
{
public:
    CCRotateTo(void) : m_fDstAngle(0.0f), m_fStartAngle(0.0f), m_fDiffAngle(0.0f) {}
    bool initWithDuration(float duration, float fDeltaAngle);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void startWithTarget(CCNode* pTarget);
    virtual void update(float time);

    static CCRotateTo* create(float duration, float fDeltaAngle);

protected:
    float m_fDstAngle;
    float m_fStartAngle;
    float m_fDiffAngle;
};

class CC_DLL CCRotateBy : public CCActionInterval
{
public:
    CCRotateBy(void) : m_fAngle(0.0f), m_fStartAngle(0.0f) {}
    bool initWithDuration(float duration, float fDeltaAngle);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void startWithTarget(CCNode* pTarget);
    virtual void update(float time);
    virtual CCActionInterval* reverse(void);

    static CCRotateBy* create(float duration, float fDeltaAngle);

protected:
    float m_fAngle;
    float m_fStartAngle;
};

class CC_DLL CCMoveTo : public CCActionInterval
{
public:
    bool initWithDuration(float duration, const CCPoint& position);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void startWithTarget(CCNode* pTarget);
    virtual void update(float time);

    static CCMoveTo* create(float duration, const CCPoint& position);

protected:
    CCPoint m_endPosition;
    CCPoint m_startPosition;
    CCPoint m_delta;
};

// The delta holds the offset; the end position stays (0, 0).
class CC_DLL CCMoveBy : public CCMoveTo
{
public:
    bool initWithDuration(float duration, const CCPoint& position);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void startWithTarget(CCNode* pTarget);
    virtual CCActionInterval* reverse(void);

    static CCMoveBy* create(float duration, const CCPoint& position);
};

// Skews to x and y angles the shorter way: the start x is reduced modulo
// 180, the start y modulo 360.
class CC_DLL CCSkewTo : public CCActionInterval
{
public:
    CCSkewTo(void);
    virtual bool initWithDuration(float t, float sx, float sy);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void startWithTarget(CCNode* pTarget);
    virtual void update(float time);

    static CCSkewTo* create(float t, float sx, float sy);

protected:
    float m_fSkewX;   // given, read by CCSkewBy only
    float m_fSkewY;
    float m_fStartSkewX;
    float m_fStartSkewY;
    float m_fEndSkewX;
    float m_fEndSkewY;
    float m_fDeltaX;
    float m_fDeltaY;
};

// Copied by CCSkewTo's copy: the copy is a skew-to the end skews.
class CC_DLL CCSkewBy : public CCSkewTo
{
public:
    virtual bool initWithDuration(float t, float sx, float sy);
    virtual void startWithTarget(CCNode* pTarget);
    virtual CCActionInterval* reverse(void);

    static CCSkewBy* create(float t, float deltaSkewX, float deltaSkewY);
};

// Moves by an offset in parabolic jumps of a height.
class CC_DLL CCJumpBy : public CCActionInterval
{
public:
    CCJumpBy(void) : m_height(0.0f), m_nJumps(0) {}
    bool initWithDuration(float duration, const CCPoint& position, float height, unsigned int jumps);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void startWithTarget(CCNode* pTarget);
    virtual void update(float time);
    virtual CCActionInterval* reverse(void);

    static CCJumpBy* create(float duration, const CCPoint& position, float height, unsigned int jumps);

protected:
    CCPoint m_startPosition;
    CCPoint m_delta;
    float m_height;
    unsigned int m_nJumps;
};

// The offset is computed afresh at every start from the kept position.
class CC_DLL CCJumpTo : public CCJumpBy
{
public:
    bool initWithDuration(float duration, const CCPoint& position, float height, int jumps);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void startWithTarget(CCNode* pTarget);

    static CCJumpTo* create(float duration, const CCPoint& position, float height, int jumps);

protected:
    CCPoint m_targetPosition;
};

// A cubic Bezier path: the end point and two control points.
typedef struct _ccBezierConfig {
    CCPoint endPosition;
    CCPoint controlPoint_1;
    CCPoint controlPoint_2;
} ccBezierConfig;

// Along a Bezier curve whose points are offsets from the start position.
class CC_DLL CCBezierBy : public CCActionInterval
{
public:
    bool initWithDuration(float t, const ccBezierConfig& c);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void startWithTarget(CCNode* pTarget);
    virtual void update(float time);
    virtual CCActionInterval* reverse(void);

    static CCBezierBy* create(float t, const ccBezierConfig& c);

protected:
    ccBezierConfig m_sConfig;
    CCPoint m_startPosition;
};

// Along a Bezier curve through absolute points; the offsets are computed
// afresh at every start.
class CC_DLL CCBezierTo : public CCBezierBy
{
public:
    bool initWithDuration(float t, const ccBezierConfig& c);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void startWithTarget(CCNode* pTarget);

    static CCBezierTo* create(float t, const ccBezierConfig& c);

protected:
    ccBezierConfig m_sToConfig;
};

class CC_DLL CCScaleTo : public CCActionInterval
{
public:
    CCScaleTo(void);
    bool initWithDuration(float duration, float s);
    bool initWithDuration(float duration, float sx, float sy);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void startWithTarget(CCNode* pTarget);
    virtual void update(float time);

    static CCScaleTo* create(float duration, float s);
    static CCScaleTo* create(float duration, float sx, float sy);

protected:
    float m_fScaleX;
    float m_fScaleY;
    float m_fStartScaleX;
    float m_fStartScaleY;
    float m_fEndScaleX;
    float m_fEndScaleY;
    float m_fDeltaX;
    float m_fDeltaY;
};

// The end scales hold the factors.
class CC_DLL CCScaleBy : public CCScaleTo
{
public:
    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void startWithTarget(CCNode* pTarget);
    // Scales by the reciprocal factors; a factor of 0 cannot be undone and
    // reverses to 1 (no change).
    virtual CCActionInterval* reverse(void);

    static CCScaleBy* create(float duration, float s);
    static CCScaleBy* create(float duration, float sx, float sy);
};

// ---------------------------------------------------------------- appearance
//
// Opacity and colour go through the target's CCRGBAProtocol, looked up at
// every use; a target without it is left alone. Values are truncated toward
// zero and kept within 0..255.

// Switches the visibility a number of times: each blink starts hidden and
// ends shown.
class CC_DLL CCBlink : public CCActionInterval
{
public:
    CCBlink(void) : m_nTimes(0) {}
    bool initWithDuration(float duration, unsigned int uBlinks);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void update(float time);
    virtual CCActionInterval* reverse(void);

    static CCBlink* create(float duration, unsigned int uBlinks);

protected:
    unsigned int m_nTimes;
};

// From opacity 0 to 255, whatever the node's opacity.
class CC_DLL CCFadeIn : public CCActionInterval
{
public:
    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void update(float time);
    virtual CCActionInterval* reverse(void);

    static CCFadeIn* create(float d);
};

// From opacity 255 to 0, whatever the node's opacity.
class CC_DLL CCFadeOut : public CCActionInterval
{
public:
    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void update(float time);
    virtual CCActionInterval* reverse(void);

    static CCFadeOut* create(float d);
};

// From the node's opacity at start to a given one.
class CC_DLL CCFadeTo : public CCActionInterval
{
public:
    CCFadeTo(void) : m_toOpacity(0), m_fromOpacity(0) {}
    bool initWithDuration(float duration, GLubyte opacity);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void startWithTarget(CCNode* pTarget);
    virtual void update(float time);

    static CCFadeTo* create(float duration, GLubyte opacity);

protected:
    GLubyte m_toOpacity;
    GLubyte m_fromOpacity;
};

// From the node's colour at start to a given one.
class CC_DLL CCTintTo : public CCActionInterval
{
public:
    CCTintTo(void);
    bool initWithDuration(float duration, GLubyte red, GLubyte green, GLubyte blue);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void startWithTarget(CCNode* pTarget);
    virtual void update(float time);

    static CCTintTo* create(float duration, GLubyte red, GLubyte green, GLubyte blue);

protected:
    ccColor3B m_to;
    ccColor3B m_from;
};

// Adds signed deltas to the node's colour at start.
class CC_DLL CCTintBy : public CCActionInterval
{
public:
    CCTintBy(void);
    bool initWithDuration(float duration, GLshort deltaRed, GLshort deltaGreen, GLshort deltaBlue);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void startWithTarget(CCNode* pTarget);
    virtual void update(float time);
    virtual CCActionInterval* reverse(void);

    static CCTintBy* create(float duration, GLshort deltaRed, GLshort deltaGreen, GLshort deltaBlue);

protected:
    GLshort m_deltaR;
    GLshort m_deltaG;
    GLshort m_deltaB;
    GLshort m_fromR;
    GLshort m_fromG;
    GLshort m_fromB;
};

class CCAnimation;
class CCSpriteFrame;

// Plays a frame animation on a sprite: over the animation's duration times
// its loop count it shows each frame when the frame's accumulated delay
// units are reached, at most one frame per update, and at the end (or when
// removed) it can put back the frame the sprite showed at the start.
// A target that is not a sprite is left alone.
class CC_DLL CCAnimate : public CCActionInterval
{
public:
    // No animation, duration 0; set it up with initWithAnimation.
    CCAnimate();
    virtual ~CCAnimate();

    // Asserts a non-null animation.
    bool initWithAnimation(CCAnimation* pAnimation);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void startWithTarget(CCNode* pTarget);
    virtual void stop(void);
    virtual void update(float t);
    // NULL without an animation.
    virtual CCActionInterval* reverse(void);

    virtual CCAnimation* getAnimation(void) { return m_pAnimation; }
    // Keeps the split times and the duration of the animation given at init.
    virtual void setAnimation(CCAnimation* pAnimation);

    // A flag for the scripts' own use; nothing here reads it.
    bool getReady(void) { return m_bReady; }
    void setReady(bool bReady) { m_bReady = bReady; }

    // The fraction of one loop at which each frame is shown.
    const std::vector<float>& getSplitTimes(void) const { return m_splitTimes; }

    // Asserts a non-null animation.
    static CCAnimate* create(CCAnimation* pAnimation);

protected:
    CCAnimation* m_pAnimation;
    std::vector<float> m_splitTimes;
    int m_nNextFrame;
    CCSpriteFrame* m_pOrigFrame;
    unsigned int m_uExecutedLoops;
    bool m_bReady;
};

NS_CC_END

#endif
