#ifndef ENGINE2D_ACTION_H
#define ENGINE2D_ACTION_H

// The root of the action tree: an object that changes one node over time.
// The action manager starts it on a node, steps it once per frame and stops
// and removes it when it reports done.

#include "CCGeometry.h"
#include "CCObject.h"

NS_CC_BEGIN

class CCNode;
class CCActionInterval;

enum {
    // Tag of an action that has none.
    kCCActionTagInvalid = -1,
};

class CC_DLL CCAction : public CCObject
{
public:
    CCAction(void);
    virtual ~CCAction(void);

    // Copies the tag; a copy is unbound.
    virtual CCObject* copyWithZone(CCZone* pZone);

    virtual bool isDone(void);
    // Binds the action to pTarget (neither target is retained).
    virtual void startWithTarget(CCNode* pTarget);
    // Unbinds the target; the original target stays.
    virtual void stop(void);
    // Called once per frame with the frame's delta time.
    virtual void step(float dt);
    // Applies progress t in [0, 1].
    virtual void update(float time);

    // Neither target is retained: a target that is destroyed while the
    // action lives on (kept by a script, or stopped and kept) reads as null
    // from then on.
    CCNode* getTarget(void) { return m_pTarget; }
    void setTarget(CCNode* pTarget);
    // The node the action was last started on; the manager files it there.
    CCNode* getOriginalTarget(void) { return m_pOriginalTarget; }
    void setOriginalTarget(CCNode* pOriginalTarget);
    int getTag(void) { return m_nTag; }
    void setTag(int nTag)
    {
        if (m_uTagIndexes != 0 && nTag != m_nTag) {
            ++s_uIndexedRetags;
        }
        m_nTag = nTag;
    }

    // Action lists that find their actions by tag (a long list of one
    // target) count here the actions they have filed under a tag: a new tag
    // given to such an action counts as a retag, and each list files its
    // actions again before its next search by tag.
    void tagIndexed(void) { ++m_uTagIndexes; }
    void tagUnindexed(void) { --m_uTagIndexes; }
    static unsigned long long indexedRetags(void) { return s_uIndexedRetags; }

    // Called by a node's destructor: every action that names the node as
    // its target or original target forgets it.
    static void targetDestroyed(CCNode* pNode);

    // Levels of actions from this one down to its deepest inner action: 1
    // for an action that wraps none. Composites run their inner actions one
    // call inside another, so this is how deep their calls nest; scripts may
    // not build one deeper than kMaxNestDepth.
    unsigned int getNestDepth(void) const { return m_uNestDepth; }
    static const unsigned int kMaxNestDepth = 1000;
    // Actions that wrap none under this one, an action used twice counted
    // twice (up to UINT_MAX): what a run may visit in one frame when the
    // action is run to its end at once (a sequence passing it, an ease
    // reaching 1). Holding one action in two places multiplies it with each
    // level, so scripts may not build one larger than kMaxNestSize. A repeat
    // counts its inner action once: a frame visits the repetition it is in,
    // and the repetitions its time passed over, which the count bounds.
    unsigned int getNestSize(void) const { return m_uNestSize; }
    static const unsigned int kMaxNestSize = 1u << 20;

protected:
    // A composite records the depth of what it now wraps (either may be
    // null).
    void nestAround(const CCAction* pInner, const CCAction* pOther = NULL);

    // Sets both targets; the only writer of the two members below.
    void setTargets(CCNode* pOriginalTarget, CCNode* pTarget);

    CCNode* m_pOriginalTarget;
    CCNode* m_pTarget;
    int m_nTag;
    unsigned int m_uNestDepth;
    unsigned int m_uNestSize;
    unsigned int m_uTagIndexes;

private:
    static unsigned long long s_uIndexedRetags;
};

// Runs an interval action faster or slower: every delta time it receives is
// multiplied by the speed before it reaches the inner action, so the inner
// action's first tick, elapsed time and end all follow the scaled clock.
class CC_DLL CCSpeed : public CCAction
{
public:
    CCSpeed(void) : m_fSpeed(0.0f), m_pInnerAction(NULL) {}
    virtual ~CCSpeed(void);

    float getSpeed(void) { return m_fSpeed; }
    // Takes effect at the next step.
    void setSpeed(float fSpeed) { m_fSpeed = fSpeed; }

    // Asserts an action; retains it.
    bool initWithAction(CCActionInterval* pAction, float fSpeed);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void startWithTarget(CCNode* pTarget);
    virtual void stop(void);
    virtual void step(float dt);
    virtual bool isDone(void);
    // A speed action around the inner action's reverse, at the same speed.
    virtual CCSpeed* reverse(void);

    void setInnerAction(CCActionInterval* pAction);
    CCActionInterval* getInnerAction(void) { return m_pInnerAction; }

    static CCSpeed* create(CCActionInterval* pAction, float fSpeed);

protected:
    float m_fSpeed;
    CCActionInterval* m_pInnerAction;
};

// Scrolls its target (a layer) so that the followed node stays in the middle
// of the window, optionally kept inside a world rectangle. It is done once
// the followed node leaves the stage.
class CC_DLL CCFollow : public CCAction
{
public:
    CCFollow(void);
    virtual ~CCFollow(void);

    bool isBoundarySet(void) { return m_bBoundarySet; }
    // Spelled so in the script interface.
    void setBoudarySet(bool bValue) { m_bBoundarySet = bValue; }

    // Asserts a followed node, which is retained. The zero rectangle means
    // no boundary. The window size is the director's, read once here.
    bool initWithTarget(CCNode* pFollowedNode, const CCRect& rect = CCRectZero);
    // The same against a window of the given size.
    bool initWithTarget(CCNode* pFollowedNode, const CCRect& rect, const CCSize& winSize);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void step(float dt);
    virtual bool isDone(void);
    virtual void stop(void);

    static CCFollow* create(CCNode* pFollowedNode, const CCRect& rect = CCRectZero);

protected:
    CCNode* m_pobFollowedNode;
    bool m_bBoundarySet;
    // The world fits the window in both directions: nothing to scroll.
    bool m_bBoundaryFullyCovered;
    CCPoint m_obHalfScreenSize;
    CCPoint m_obFullScreenSize;
    // Limits of the target's position.
    float m_fLeftBoundary;
    float m_fRightBoundary;
    float m_fTopBoundary;
    float m_fBottomBoundary;
};

NS_CC_END

#endif
