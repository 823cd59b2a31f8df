/*
 * Curls one of two scenes with a 3D grid action, then ends the transition and stops the grid. A
 * forward turn runs on the outgoing scene; a backward one plays the same effect in reverse on the
 * incoming scene. The direction is stored before the base initialisation and decides the draw
 * order, the effect and the scene it runs on.
 */
#include "CCTransitionPageTurn.h"

#include "CCActionGrid.h"
#include "CCActionInstant.h"
#include "CCActionInterval.h"
#include "CCActionPageTurn3D.h"
#include "CCCreate.h"
#include "CCDirector.h"

NS_CC_BEGIN

CCTransitionPageTurn* CCTransitionPageTurn::create(float t, CCScene* scene, bool backwards)
{
    CCTransitionPageTurn* pTransition = new CCTransitionPageTurn();
    return ccInitedOrNull(pTransition, pTransition->initWithDuration(t, scene, backwards));
}

bool CCTransitionPageTurn::initWithDuration(float t, CCScene* scene, bool backwards)
{
    // The base initialisation asks for the draw order, which reads it.
    m_bBack = backwards;
    return CCTransitionScene::initWithDuration(t, scene);
}

void CCTransitionPageTurn::sceneOrder()
{
    m_bIsInSceneOnTop = m_bBack;
}

CCActionInterval* CCTransitionPageTurn::actionWithSize(const ccGridSize& vector)
{
    if (m_bBack) {
        return CCReverseTime::create(CCPageTurn3D::create(vector, m_fDuration));
    }
    return CCPageTurn3D::create(vector, m_fDuration);
}

void CCTransitionPageTurn::onEnter()
{
    CCTransitionScene::onEnter();
    if (!startStands()) {
        return;
    }
    CCSize s = CCDirector::sharedDirector()->getWinSize();
    // The longer side gets 16 cells: 480 by 320 takes 16 by 12. A square window counts as
    // portrait.
    ccGridSize grid = s.width > s.height ? ccg(16, 12) : ccg(12, 16);

    CCActionInterval* action = actionWithSize(grid);
    CCFiniteTimeAction* finish = ccTransitionCallFinish(this);
    if (!m_bBack) {
        ccTransitionRunOnScene(this, m_pOutScene, CCSequence::create(action, finish, CCStopGrid::create(), NULL));
    } else {
        // Hidden until CCShow runs as the sequence's first step, so the incoming scene is not seen
        // flat before the curl takes hold.
        m_pInScene->setVisible(false);
        ccTransitionRunOnScene(this, m_pInScene, CCSequence::create(CCShow::create(), action, finish, CCStopGrid::create(), NULL));
    }
}

NS_CC_END
