#ifndef ENGINE2D_ACTION_H
#define ENGINE2D_ACTION_H

// The root of the action tree: an object that changes one node over time.
// The action manager starts it on a node, steps it once per frame and stops
// and removes it when it reports done.

#include "CCObject.h"

NS_CC_BEGIN

class CCNode;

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

    CCNode* getTarget(void) { return m_pTarget; }
    void setTarget(CCNode* pTarget) { m_pTarget = pTarget; }
    // The node the action was last started on; the manager files it there.
    CCNode* getOriginalTarget(void) { return m_pOriginalTarget; }
    void setOriginalTarget(CCNode* pOriginalTarget) { m_pOriginalTarget = pOriginalTarget; }
    int getTag(void) { return m_nTag; }
    void setTag(int nTag) { m_nTag = nTag; }

protected:
    CCNode* m_pOriginalTarget;
    CCNode* m_pTarget;
    int m_nTag;
};

NS_CC_END

#endif
