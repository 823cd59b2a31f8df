#ifndef ENGINE2D_TRANSITION_PAGE_TURN_H
#define ENGINE2D_TRANSITION_PAGE_TURN_H

// Curls the outgoing scene away like a book page or, backwards, curls the
// incoming scene in over it.

#include "CCTransition.h"

NS_CC_BEGIN

class CC_DLL CCTransitionPageTurn : public CCTransitionScene
{
public:
    CCTransitionPageTurn() : m_bBack(false) {}

    static CCTransitionPageTurn* create(float t, CCScene* scene, bool backwards);
    virtual bool initWithDuration(float t, CCScene* scene, bool backwards);
    using CCTransitionScene::initWithDuration;

    // The page-turn effect of the transition's duration, reversed in time
    // when backwards.
    CCActionInterval* actionWithSize(const ccGridSize& vector);

    virtual void onEnter();

protected:
    virtual void sceneOrder();

    bool m_bBack;
};

NS_CC_END

#endif
