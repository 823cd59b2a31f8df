#include "CCTransition.h"
#include "CCStructuralHold.h"

#include "CCActionCamera.h"
#include "CCActionEase.h"
#include "CCActionGrid.h"
#include "CCActionInstant.h"
#include "CCActionInterval.h"
#include "CCActionTiledGrid.h"
#include "CCLayerColor.h"
#include "CCRenderTexture.h"
#include "CCSprite.h"
#include "CCCamera.h"
#include "CCCommon.h"
#include "CCCreate.h"
#include "CCDirector.h"
#include "CCPointExtension.h"
#include "CCTouchDispatcher.h"
#include "CCObjectHold.h"
#include "CCStackRoom.h"
#include "CCGridBase.h"

#include <cmath>
#include <typeinfo>

NS_CC_BEGIN

namespace {

std::vector<CCTransitionScene*>& liveList()
{
    static auto* list = new std::vector<CCTransitionScene*>();
    return *list;
}

// Transitions made and not yet switched or destroyed: touch dispatch stays
// off while there is one.
int s_nTransitionsHoldingTouches = 0;
int s_nLiveTransitions = 0;

void setTouchDispatch(bool bOn)
{
    CCTouchDispatcher* pDispatcher = CCDirector::sharedDirector()->getTouchDispatcher();
    if (pDispatcher) {
        pDispatcher->setDispatchEvents(bOn);
    }
}

// The creators: a new T over the incoming scene, autoreleased, or null.
template <class T>
T* createTransition(float t, CCScene* scene)
{
    return ccCreateWith<T>(&CCTransitionScene::initWithDuration, t, scene);
}

template <class T>
T* createOriented(float t, CCScene* scene, tOrientation o)
{
    T* pScene = new T();
    return ccInitedOrNull(pScene, pScene->initWithDuration(t, scene, o));
}

// Whether the stack has room for the walk of one more tree below a
// transition; logs the first refusal of a run.
bool roomForScenes(const char* walk)
{
    if (ccStackRoomLeft() > ccTreeWalkRoom()) {
        return true;
    }
    static bool s_logged = false;
    if (!s_logged) {
        s_logged = true;
        CCLog("CCTransitionScene: transitions nested too deep for the stack; the %s of the innermost is left out", walk);
    }
    return false;
}

// Whether the scene is the picture or a scene some transition of it shows.
bool sceneShownBy(CCScene* pPicture, CCScene* pScene)
{
    while (pPicture != pScene) {
        if (!pPicture || !pPicture->isTransitionScene()) {
            return false;
        }
        CCTransitionScene* pTransition = static_cast<CCTransitionScene*>(pPicture);
        if (sceneShownBy(pTransition->getOutScene(), pScene)) {
            return true;
        }
        pPicture = pTransition->getInScene();
    }
    return true;
}

} // namespace

// ---- the steps that end the actions

CCCallFunc* ccTransitionCallFinish(CCTransitionScene* pTransition)
{
    return CCCallFunc::create(pTransition, callfunc_selector(CCTransitionScene::finish));
}

namespace {
// Marks the actions a transition runs on its scenes and on itself.
const int kTransitionSceneActionTag = 0x7E5A11ED;
// Marks those it runs on another transition, the outgoing scene it starts
// from: that one runs its own actions on itself, marked as above, and each
// transition must tell its own from the other's.
const int kTransitionPictureActionTag = 0x7E5A11EE;

int transitionActionTag(CCTransitionScene* pTransition, CCScene* pScene)
{
    return pScene != pTransition && pScene->isTransitionScene() ? kTransitionPictureActionTag
                                                                : kTransitionSceneActionTag;
}
} // namespace

void ccTransitionRunOnScene(CCTransitionScene* pTransition, CCScene* pScene, CCAction* pAction)
{
    pAction->setTag(transitionActionTag(pTransition, pScene));
    pScene->runAction(pAction);
}

CCCallFunc* ccTransitionCallHideOutShowIn(CCTransitionScene* pTransition)
{
    return CCCallFunc::create(pTransition, callfunc_selector(CCTransitionScene::hideOutShowIn));
}

// ---- CCTransitionScene

CCTransitionScene::CCTransitionScene()
: m_pInScene(NULL)
, m_pOutScene(NULL)
, m_fDuration(0)
, m_bIsInSceneOnTop(false)
, m_bIsSendCleanupToScene(false)
, m_bHoldsTouches(false)
, m_bSwitched(false)
, m_bFinished(false)
, m_bSawSceneActions(false)
, m_bAbandoned(false)
, m_uLiveSlot(0)
{
    ++s_nLiveTransitions;
    std::vector<CCTransitionScene*>& live = liveList();
    m_uLiveSlot = live.size();
    live.push_back(this);
}

CCTransitionScene::~CCTransitionScene()
{
    --s_nLiveTransitions;
    // Out of the live list: the last one takes this one's place.
    std::vector<CCTransitionScene*>& live = liveList();
    live[m_uLiveSlot] = live.back();
    live[m_uLiveSlot]->m_uLiveSlot = m_uLiveSlot;
    live.pop_back();
    ccReleaseHeld(this, m_pInScene);
    ccReleaseHeld(this, m_pOutScene);
    // Made and dropped without switching (never run, replaced while running,
    // or a class that never finishes): give touches back unless another
    // transition still holds them.
    if (m_bHoldsTouches) {
        releaseTouches();
        if (s_nTransitionsHoldingTouches == 0) {
            setTouchDispatch(true);
        }
    }
}

int CCTransitionScene::transitionsHoldingTouches(void)
{
    return s_nTransitionsHoldingTouches;
}

int CCTransitionScene::liveTransitions(void)
{
    return s_nLiveTransitions;
}

const std::vector<CCTransitionScene*>& CCTransitionScene::liveTransitionList(void)
{
    return liveList();
}

void CCTransitionScene::releaseTouches(void)
{
    if (m_bHoldsTouches) {
        m_bHoldsTouches = false;
        --s_nTransitionsHoldingTouches;
    }
}

CCTransitionScene* CCTransitionScene::create(float t, CCScene* scene)
{
    return createTransition<CCTransitionScene>(t, scene);
}

bool CCTransitionScene::initWithDuration(float t, CCScene* scene)
{
    CCAssert(scene != NULL, "scene != __null");

    if (!CCScene::init()) {
        return false;
    }
    // The actions that time a transition never end with a duration below
    // zero, infinite or not a number, and neither would the transition (nor
    // the time without touches): such a duration counts as 0, a switch at
    // once.
    m_fDuration = t >= 0 && std::isfinite(t) ? t : 0;

    // The scenes it held may hold this transition's last reference.
    CCObjectHold hold(this);
    ccSetHeld(this, m_pInScene, scene);

    CCScene* pOut = CCDirector::sharedDirector()->getRunningScene();
    if (pOut == NULL) {
        pOut = new CCScene();
        pOut->init();
        pOut->autorelease();
    }
    ccSetHeld(this, m_pOutScene, pOut);

    CCAssert(m_pInScene != m_pOutScene, "m_pInScene != m_pOutScene");

    setTouchDispatch(false);
    if (!m_bHoldsTouches) {
        m_bHoldsTouches = true;
        ++s_nTransitionsHoldingTouches;
    }

    sceneOrder();
    return true;
}

void CCTransitionScene::sceneOrder()
{
    m_bIsInSceneOnTop = true;
}

void CCTransitionScene::draw()
{
    CCScene::draw();
    if (m_bIsInSceneOnTop) {
        m_pOutScene->visit();
        m_pInScene->visit();
    } else {
        m_pInScene->visit();
        m_pOutScene->visit();
    }
}

void CCTransitionScene::finish()
{
    m_bFinished = true;
    unschedule(schedule_selector(CCTransitionScene::watchSceneActions));
    m_pInScene->setVisible(true);
    m_pOutScene->setVisible(false);
    restScenes();
    schedule(schedule_selector(CCTransitionScene::setNewScene), 0);
}

void CCTransitionScene::restScenes(void)
{
    CCScene* scenes[2] = {m_pInScene, m_pOutScene};
    for (CCScene* pScene : scenes) {
        pScene->setPosition(ccp(0, 0));
        pScene->setScale(1.0f);
        pScene->setRotation(0.0f);
        pScene->getCamera()->restore();
    }
}

void CCTransitionScene::setNewScene(float dt)
{
    CC_UNUSED_PARAM(dt);
    unschedule(schedule_selector(CCTransitionScene::setNewScene));
    // The finish runs inside the last step of the actions on one scene; in
    // a frame longer than what was left of the transition, the actions on
    // the other scene take their last step after it, in the same frame, and
    // leave that scene where they end (the outgoing one zoomed out, turned
    // away by its camera, moved off). The switch is a frame later, after
    // every step: the scenes are put at rest again here, so that an
    // outgoing scene the game comes back to (pushed over, then popped to)
    // is drawn as it was.
    restScenes();

    CCDirector* pDirector = CCDirector::sharedDirector();
    // Only the transition the director shows, while it is still the change
    // asked for last, switches. Another change made since (a scene replaced,
    // pushed or popped over it, or a newer transition that shows this one as
    // its outgoing scene) holds: this one ends with that change.
    if (pDirector->getRunningScene() != this || pDirector->getSceneAskedFor() != this) {
        releaseTouches();
        if (s_nTransitionsHoldingTouches == 0) {
            setTouchDispatch(true);
        }
        return;
    }
    m_bIsSendCleanupToScene = pDirector->isSendCleanupToScene();
    m_bSwitched = true;
    pDirector->replaceScene(m_pInScene);

    releaseTouches();
    setTouchDispatch(true);

    m_pOutScene->setVisible(true);
}

bool CCTransitionScene::runsActionOn(CCScene* pScene)
{
    return pScene->getActionByTag(transitionActionTag(this, pScene)) != NULL;
}

void CCTransitionScene::watchSceneActions(float dt)
{
    CC_UNUSED_PARAM(dt);
    if (m_bFinished) {
        unschedule(schedule_selector(CCTransitionScene::watchSceneActions));
        return;
    }
    // An outgoing scene that is a transition still running (the picture this
    // one starts from) runs its own actions on itself: they end with it, not
    // with this one, and finishing when they do would cut this one short
    // (and leave its own last steps, which hold it, paused for good). Only
    // the actions this one runs on it count (some classes run all theirs
    // there, the finish included).
    if (runsActionOn(this) || runsActionOn(m_pInScene) || runsActionOn(m_pOutScene)) {
        m_bSawSceneActions = true;
    } else if (m_bSawSceneActions) {
        // Stopped by the game (a scene's stopAllActions or stopActionByTag):
        // the call that would have finished it is gone with them.
        finish();
    }
}

void CCTransitionScene::hideOutShowIn()
{
    m_pInScene->setVisible(true);
    m_pOutScene->setVisible(false);
}

void CCTransitionScene::visit()
{
    if (!roomForScenes("drawing")) {
        return;
    }
    CCScene::visit();
}

void CCTransitionScene::onEnter()
{
    if (!roomForScenes("entering")) {
        return;
    }
    CCScene::onEnter();
    // A handler exited the transition while it entered: it does not start.
    if (!startStands()) {
        return;
    }
    // The switch sets it again; until then a cleanup (the transition
    // replaced while it runs) follows what the director does now.
    m_bIsSendCleanupToScene = CCDirector::sharedDirector()->isSendCleanupToScene();
    // A transition still running that shows the incoming scene (from or to
    // it: the game went back to the scene it was leaving) cannot go on as
    // the picture this one starts from: the scene would be entered twice and
    // drawn in two places. That transition stops here and leaves with its
    // scenes; the incoming scene enters again below.
    if (m_pOutScene->isRunning() && m_pOutScene->isTransitionScene() && sceneShownBy(m_pOutScene, m_pInScene)) {
        CCScene* pStopped = m_pOutScene;
        CCObjectHold stoppedHold(pStopped);
        pStopped->onExit();
        CCDirector* pDirector = CCDirector::sharedDirector();
        if (!pDirector->isSceneOnStack(pStopped) && pDirector->getRunningScene() != pStopped &&
            !pStopped->isCleanedUp()) {
            pStopped->cleanup();
        }
        // The stopped transition's exit handlers moved the game on (popped
        // or replaced this one, or pushed over it): this transition leaves
        // at the next frame without being shown. The scene it leads to left
        // with the stopped one, and was cleaned up if nothing holds it: it
        // is not entered again, nor exited or cleaned up once more when this
        // one goes, and nothing starts.
        if (!pDirector->isSceneOnStack(this)) {
            m_bAbandoned = true;
            CCScene* pEmpty = new CCScene();
            pEmpty->init();
            pEmpty->autorelease();
            ccSetHeld(this, m_pOutScene, pEmpty);
            return;
        }
    }
    // The outgoing scene runs on under the transition, whose actions move it:
    // a transition still running goes on as a picture (it no longer switches,
    // see setNewScene). One that has left already (the director moved on
    // between the creation and this frame) is not shown again: an empty scene
    // takes its place, so that the actions meant for it run and finish.
    if (!m_pOutScene->isRunning()) {
        CCScene* pEmpty = new CCScene();
        pEmpty->init();
        pEmpty->autorelease();
        ccSetHeld(this, m_pOutScene, pEmpty);
        m_pOutScene->onEnter();
    }
    m_pInScene->onEnter();
    // The plain classes run no animation: they switch after their duration.
    if (typeid(*this) == typeid(CCTransitionScene) || typeid(*this) == typeid(CCTransitionSceneOriented)) {
        ccTransitionRunOnScene(this, this,
                               CCSequence::create(CCDelayTime::create(m_fDuration), ccTransitionCallFinish(this), NULL));
    }
    // The actions that finish a transition run on nodes the game can reach:
    // the transition keeps an eye on them (the classes' own actions start
    // after this, before the first frame the watch sees).
    m_bFinished = false;
    m_bSawSceneActions = false;
    schedule(schedule_selector(CCTransitionScene::watchSceneActions), 0);
}

void CCTransitionScene::onExit()
{
    if (!roomForScenes("leaving")) {
        return;
    }
    CCScene::onExit();
    // A transition stopped when another took over from it has left already.
    if (m_pOutScene->isRunning()) {
        m_pOutScene->onExit();
    }
    // The switch asks the director for the incoming scene; it holds only if
    // no other change was asked for since (a timer or handler of the same
    // frame, a newer transition that took this one over). Otherwise the
    // incoming scene is not shown: it leaves as if the switch had never been
    // made, and is cleaned up with the transition once the stack is done
    // with it.
    if (m_bSwitched && CCDirector::sharedDirector()->getSceneAskedFor() != m_pInScene) {
        m_bSwitched = false;
    }
    if (m_bSwitched) {
        m_pInScene->onEnterTransitionDidFinish();
    } else if (!m_bAbandoned) {
        // Replaced before it switched: the incoming scene, which entered
        // with the transition, will not be shown; it leaves with it.
        m_pInScene->onExit();
    }
}

void CCTransitionScene::cleanup()
{
    // Its running actions may hold the last reference to the transition (a
    // script's transition in no scene): stopping them in the node's clean-up
    // must not free it before the scenes are cleaned up.
    if (!roomForScenes("clean-up")) {
        return;
    }
    retain();
    CCScene::cleanup();
    CCDirector* pDirector = CCDirector::sharedDirector();
    if (!m_bSwitched) {
        // Its actions would otherwise keep this transition (their finish
        // target) and its hold on touches alive for good, and leave a scene
        // that comes back moved, hidden or broken into tiles.
        settleScenes();
    }
    // A scene is cleaned up once it has left for good: never while the
    // director's stack still holds it (it comes back when popped to), nor
    // while it still runs elsewhere (a transition dropped before it entered
    // leads to a scene that another one shows): what runs it cleans it up
    // when it leaves. Nor when the director did already (its stack dropped
    // the scene after it left this transition).
    if (!pDirector->isSceneOnStack(m_pOutScene) && pDirector->getRunningScene() != m_pOutScene &&
        !m_pOutScene->isRunning() && !m_pOutScene->isCleanedUp()) {
        m_pOutScene->cleanup();
    }
    if (!m_bSwitched && !m_bAbandoned && !pDirector->isSceneOnStack(m_pInScene) &&
        pDirector->getRunningScene() != m_pInScene && !m_pInScene->isRunning() &&
        !m_pInScene->isCleanedUp()) {
        m_pInScene->cleanup();
    }
    release();
}

void CCTransitionScene::settleScenes(void)
{
    CCScene* scenes[2] = {m_pInScene, m_pOutScene};
    for (CCScene* pScene : scenes) {
        // Still running: another transition shows it (this one was dropped
        // before it entered) and its actions, not this one's, move it.
        if (pScene->isRunning()) {
            continue;
        }
        const int tag = transitionActionTag(this, pScene);
        while (pScene->getActionByTag(tag)) {
            pScene->stopActionByTag(tag);
        }
        CCGridBase* pGrid = pScene->getGrid();
        if (pGrid && pGrid->isActive()) {
            pGrid->setActive(false);
        }
        pScene->setVisible(true);
        pScene->setPosition(ccp(0, 0));
        pScene->setScale(1.0f);
        pScene->setRotation(0.0f);
        pScene->getCamera()->restore();
    }
}

// ---- CCTransitionSceneOriented

CCTransitionSceneOriented* CCTransitionSceneOriented::create(float t, CCScene* scene, tOrientation orientation)
{
    return createOriented<CCTransitionSceneOriented>(t, scene, orientation);
}

bool CCTransitionSceneOriented::initWithDuration(float t, CCScene* scene, tOrientation orientation)
{
    if (!CCTransitionScene::initWithDuration(t, scene)) {
        return false;
    }
    m_eOrientation = orientation;
    return true;
}

// ---- CCTransitionRotoZoom

CCTransitionRotoZoom* CCTransitionRotoZoom::create(float t, CCScene* scene)
{
    return createTransition<CCTransitionRotoZoom>(t, scene);
}

void CCTransitionRotoZoom::onEnter()
{
    CCTransitionScene::onEnter();
    if (!startStands()) {
        return;
    }

    m_pInScene->setScale(0.001f);
    m_pOutScene->setScale(1.0f);
    m_pInScene->setAnchorPoint(ccp(0.5f, 0.5f));
    m_pOutScene->setAnchorPoint(ccp(0.5f, 0.5f));

    CCActionInterval* rotozoom = (CCActionInterval*)(CCSequence::create(
        CCSpawn::create(CCScaleBy::create(m_fDuration / 2, 0.001f), CCRotateBy::create(m_fDuration / 2, 360 * 2),
                        NULL),
        CCDelayTime::create(m_fDuration / 2), NULL));

    ccTransitionRunOnScene(this, m_pOutScene, rotozoom);
    ccTransitionRunOnScene(this, m_pInScene, CCSequence::create(rotozoom->reverse(), ccTransitionCallFinish(this), NULL));
}

// ---- CCTransitionJumpZoom

CCTransitionJumpZoom* CCTransitionJumpZoom::create(float t, CCScene* scene)
{
    return createTransition<CCTransitionJumpZoom>(t, scene);
}

void CCTransitionJumpZoom::onEnter()
{
    CCTransitionScene::onEnter();
    if (!startStands()) {
        return;
    }
    CCSize s = CCDirector::sharedDirector()->getWinSize();

    m_pInScene->setScale(0.5f);
    m_pInScene->setPosition(ccp(s.width, 0));
    m_pInScene->setAnchorPoint(ccp(0.5f, 0.5f));
    m_pOutScene->setAnchorPoint(ccp(0.5f, 0.5f));

    CCActionInterval* jump = CCJumpBy::create(m_fDuration / 4, ccp(-s.width, 0), s.width / 4, 2);
    CCActionInterval* scaleIn = CCScaleTo::create(m_fDuration / 4, 1.0f);
    CCActionInterval* scaleOut = CCScaleTo::create(m_fDuration / 4, 0.5f);

    CCFiniteTimeAction* jumpZoomOut = CCSequence::create(scaleOut, jump, NULL);
    CCFiniteTimeAction* jumpZoomIn = CCSequence::create(jump, scaleIn, NULL);
    CCActionInterval* delay = CCDelayTime::create(m_fDuration / 2);

    ccTransitionRunOnScene(this, m_pOutScene, jumpZoomOut);
    ccTransitionRunOnScene(this, m_pInScene, CCSequence::create(delay, jumpZoomIn, ccTransitionCallFinish(this), NULL));
}

// ---- CCTransitionMoveIn*

CCTransitionMoveInL* CCTransitionMoveInL::create(float t, CCScene* scene)
{
    return createTransition<CCTransitionMoveInL>(t, scene);
}

void CCTransitionMoveInL::onEnter()
{
    CCTransitionScene::onEnter();
    if (!startStands()) {
        return;
    }
    initScenes();
    CCActionInterval* a = action();
    ccTransitionRunOnScene(this, m_pInScene, CCSequence::create(easeActionWithAction(a), ccTransitionCallFinish(this), NULL));
}

CCActionInterval* CCTransitionMoveInL::action()
{
    return CCMoveTo::create(m_fDuration, ccp(0, 0));
}

CCActionInterval* CCTransitionMoveInL::easeActionWithAction(CCActionInterval* action)
{
    return CCEaseOut::create(action, 2.0f);
}

void CCTransitionMoveInL::initScenes()
{
    CCSize s = CCDirector::sharedDirector()->getWinSize();
    m_pInScene->setPosition(ccp(-s.width, 0));
}

CCTransitionMoveInR* CCTransitionMoveInR::create(float t, CCScene* scene)
{
    return createTransition<CCTransitionMoveInR>(t, scene);
}

void CCTransitionMoveInR::initScenes()
{
    CCSize s = CCDirector::sharedDirector()->getWinSize();
    m_pInScene->setPosition(ccp(s.width, 0));
}

CCTransitionMoveInT* CCTransitionMoveInT::create(float t, CCScene* scene)
{
    return createTransition<CCTransitionMoveInT>(t, scene);
}

void CCTransitionMoveInT::initScenes()
{
    CCSize s = CCDirector::sharedDirector()->getWinSize();
    m_pInScene->setPosition(ccp(0, s.height));
}

CCTransitionMoveInB* CCTransitionMoveInB::create(float t, CCScene* scene)
{
    return createTransition<CCTransitionMoveInB>(t, scene);
}

void CCTransitionMoveInB::initScenes()
{
    CCSize s = CCDirector::sharedDirector()->getWinSize();
    m_pInScene->setPosition(ccp(0, -s.height));
}

// ---- CCTransitionSlideIn*

// Half a point of overlap, so no seam shows between the scenes.
#define ADJUST_FACTOR 0.5f

CCTransitionSlideInL* CCTransitionSlideInL::create(float t, CCScene* scene)
{
    return createTransition<CCTransitionSlideInL>(t, scene);
}

void CCTransitionSlideInL::onEnter()
{
    CCTransitionScene::onEnter();
    if (!startStands()) {
        return;
    }
    initScenes();

    CCActionInterval* in = action();
    CCActionInterval* out = action();

    CCActionInterval* inAction = easeActionWithAction(in);
    CCActionInterval* outAction =
        (CCActionInterval*)CCSequence::create(easeActionWithAction(out), ccTransitionCallFinish(this), NULL);
    ccTransitionRunOnScene(this, m_pInScene, inAction);
    ccTransitionRunOnScene(this, m_pOutScene, outAction);
}

void CCTransitionSlideInL::sceneOrder()
{
    m_bIsInSceneOnTop = false;
}

void CCTransitionSlideInL::initScenes()
{
    CCSize s = CCDirector::sharedDirector()->getWinSize();
    m_pInScene->setPosition(ccp(-(s.width - ADJUST_FACTOR), 0));
}

CCActionInterval* CCTransitionSlideInL::action()
{
    CCSize s = CCDirector::sharedDirector()->getWinSize();
    return CCMoveBy::create(m_fDuration, ccp(s.width - ADJUST_FACTOR, 0));
}

CCActionInterval* CCTransitionSlideInL::easeActionWithAction(CCActionInterval* action)
{
    return CCEaseOut::create(action, 2.0f);
}

CCTransitionSlideInR* CCTransitionSlideInR::create(float t, CCScene* scene)
{
    return createTransition<CCTransitionSlideInR>(t, scene);
}

void CCTransitionSlideInR::sceneOrder()
{
    m_bIsInSceneOnTop = true;
}

void CCTransitionSlideInR::initScenes()
{
    CCSize s = CCDirector::sharedDirector()->getWinSize();
    m_pInScene->setPosition(ccp(s.width - ADJUST_FACTOR, 0));
}

CCActionInterval* CCTransitionSlideInR::action()
{
    CCSize s = CCDirector::sharedDirector()->getWinSize();
    return CCMoveBy::create(m_fDuration, ccp(-(s.width - ADJUST_FACTOR), 0));
}

CCTransitionSlideInT* CCTransitionSlideInT::create(float t, CCScene* scene)
{
    return createTransition<CCTransitionSlideInT>(t, scene);
}

void CCTransitionSlideInT::sceneOrder()
{
    m_bIsInSceneOnTop = false;
}

void CCTransitionSlideInT::initScenes()
{
    CCSize s = CCDirector::sharedDirector()->getWinSize();
    m_pInScene->setPosition(ccp(0, s.height - ADJUST_FACTOR));
}

CCActionInterval* CCTransitionSlideInT::action()
{
    CCSize s = CCDirector::sharedDirector()->getWinSize();
    return CCMoveBy::create(m_fDuration, ccp(0, -(s.height - ADJUST_FACTOR)));
}

CCTransitionSlideInB* CCTransitionSlideInB::create(float t, CCScene* scene)
{
    return createTransition<CCTransitionSlideInB>(t, scene);
}

void CCTransitionSlideInB::sceneOrder()
{
    m_bIsInSceneOnTop = true;
}

void CCTransitionSlideInB::initScenes()
{
    CCSize s = CCDirector::sharedDirector()->getWinSize();
    m_pInScene->setPosition(ccp(0, -(s.height - ADJUST_FACTOR)));
}

CCActionInterval* CCTransitionSlideInB::action()
{
    CCSize s = CCDirector::sharedDirector()->getWinSize();
    return CCMoveBy::create(m_fDuration, ccp(0, s.height - ADJUST_FACTOR));
}

// ---- CCTransitionShrinkGrow

CCTransitionShrinkGrow* CCTransitionShrinkGrow::create(float t, CCScene* scene)
{
    return createTransition<CCTransitionShrinkGrow>(t, scene);
}

void CCTransitionShrinkGrow::onEnter()
{
    CCTransitionScene::onEnter();
    if (!startStands()) {
        return;
    }

    m_pInScene->setScale(0.001f);
    m_pOutScene->setScale(1.0f);
    m_pInScene->setAnchorPoint(ccp(2 / 3.0f, 0.5f));
    m_pOutScene->setAnchorPoint(ccp(1 / 3.0f, 0.5f));

    CCActionInterval* scaleOut = CCScaleTo::create(m_fDuration, 0.01f);
    CCActionInterval* scaleIn = CCScaleTo::create(m_fDuration, 1.0f);

    ccTransitionRunOnScene(this, m_pInScene, easeActionWithAction(scaleIn));
    ccTransitionRunOnScene(this, m_pOutScene, CCSequence::create(easeActionWithAction(scaleOut), ccTransitionCallFinish(this), NULL));
}

CCActionInterval* CCTransitionShrinkGrow::easeActionWithAction(CCActionInterval* action)
{
    return CCEaseOut::create(action, 2.0f);
}

// ---- flips

namespace {

// Entering angle Z and turn from the orientation: the "over" value given
// turns one way, any other value the other way.
void flipAngles(bool bTurnsForward, float& inAngleZ, float& inDeltaZ, float& outAngleZ, float& outDeltaZ)
{
    if (bTurnsForward) {
        inDeltaZ = 90;
        inAngleZ = 270;
        outDeltaZ = 90;
        outAngleZ = 0;
    } else {
        inDeltaZ = -90;
        inAngleZ = 90;
        outDeltaZ = -90;
        outAngleZ = 0;
    }
}

void runFlip(CCTransitionScene* t, float d, bool bForward, float angleXIn, float angleXOut, bool bZoom, bool bShowTwice)
{
    float inAngleZ, inDeltaZ, outAngleZ, outDeltaZ;
    flipAngles(bForward, inAngleZ, inDeltaZ, outAngleZ, outDeltaZ);

    CCScene* in = t->getInScene();
    CCScene* out = t->getOutScene();
    in->setVisible(false);

    CCActionInterval* inOrbit = CCOrbitCamera::create(d / 2, 1, 0, inAngleZ, inDeltaZ, angleXIn, 0);
    CCActionInterval* outOrbit = CCOrbitCamera::create(d / 2, 1, 0, outAngleZ, outDeltaZ, angleXOut, 0);
    CCFiniteTimeAction* finish = ccTransitionCallFinish(t);

    CCFiniteTimeAction* inA;
    CCFiniteTimeAction* outA;
    if (bZoom) {
        in->setScale(0.5f);
        CCFiniteTimeAction* spawn = CCSpawn::create(inOrbit, CCScaleTo::create(d / 2, 1), CCShow::create(), NULL);
        if (bShowTwice) {
            inA = CCSequence::create(CCDelayTime::create(d / 2), spawn, CCShow::create(), finish, NULL);
        } else {
            inA = CCSequence::create(CCDelayTime::create(d / 2), spawn, finish, NULL);
        }
        outA = CCSequence::create(CCSpawn::create(outOrbit, CCScaleTo::create(d / 2, 0.5f), NULL), CCHide::create(),
                                  CCDelayTime::create(d / 2), NULL);
    } else {
        inA = CCSequence::create(CCDelayTime::create(d / 2), CCShow::create(), inOrbit, finish, NULL);
        outA = CCSequence::create(outOrbit, CCHide::create(), CCDelayTime::create(d / 2), NULL);
    }
    ccTransitionRunOnScene(t, in, inA);
    ccTransitionRunOnScene(t, out, outA);
}

} // namespace

CCTransitionFlipX* CCTransitionFlipX::create(float t, CCScene* s, tOrientation o)
{
    return createOriented<CCTransitionFlipX>(t, s, o);
}

CCTransitionFlipX* CCTransitionFlipX::create(float t, CCScene* s)
{
    return create(t, s, kOrientationRightOver);
}

void CCTransitionFlipX::onEnter()
{
    CCTransitionSceneOriented::onEnter();
    if (!startStands()) {
        return;
    }
    runFlip(this, m_fDuration, m_eOrientation == kOrientationRightOver, 0, 0, false, false);
}

CCTransitionFlipY* CCTransitionFlipY::create(float t, CCScene* s, tOrientation o)
{
    return createOriented<CCTransitionFlipY>(t, s, o);
}

CCTransitionFlipY* CCTransitionFlipY::create(float t, CCScene* s)
{
    return create(t, s, kOrientationUpOver);
}

void CCTransitionFlipY::onEnter()
{
    CCTransitionSceneOriented::onEnter();
    if (!startStands()) {
        return;
    }
    runFlip(this, m_fDuration, m_eOrientation == kOrientationUpOver, 90, 90, false, false);
}

CCTransitionFlipAngular* CCTransitionFlipAngular::create(float t, CCScene* s, tOrientation o)
{
    return createOriented<CCTransitionFlipAngular>(t, s, o);
}

CCTransitionFlipAngular* CCTransitionFlipAngular::create(float t, CCScene* s)
{
    return create(t, s, kOrientationRightOver);
}

void CCTransitionFlipAngular::onEnter()
{
    CCTransitionSceneOriented::onEnter();
    if (!startStands()) {
        return;
    }
    runFlip(this, m_fDuration, m_eOrientation == kOrientationRightOver, -45, 45, false, false);
}

CCTransitionZoomFlipX* CCTransitionZoomFlipX::create(float t, CCScene* s, tOrientation o)
{
    return createOriented<CCTransitionZoomFlipX>(t, s, o);
}

CCTransitionZoomFlipX* CCTransitionZoomFlipX::create(float t, CCScene* s)
{
    return create(t, s, kOrientationRightOver);
}

void CCTransitionZoomFlipX::onEnter()
{
    CCTransitionSceneOriented::onEnter();
    if (!startStands()) {
        return;
    }
    runFlip(this, m_fDuration, m_eOrientation == kOrientationRightOver, 0, 0, true, false);
}

CCTransitionZoomFlipY* CCTransitionZoomFlipY::create(float t, CCScene* s, tOrientation o)
{
    return createOriented<CCTransitionZoomFlipY>(t, s, o);
}

CCTransitionZoomFlipY* CCTransitionZoomFlipY::create(float t, CCScene* s)
{
    return create(t, s, kOrientationUpOver);
}

void CCTransitionZoomFlipY::onEnter()
{
    CCTransitionSceneOriented::onEnter();
    if (!startStands()) {
        return;
    }
    runFlip(this, m_fDuration, m_eOrientation == kOrientationUpOver, 90, 90, true, false);
}

CCTransitionZoomFlipAngular* CCTransitionZoomFlipAngular::create(float t, CCScene* s, tOrientation o)
{
    return createOriented<CCTransitionZoomFlipAngular>(t, s, o);
}

CCTransitionZoomFlipAngular* CCTransitionZoomFlipAngular::create(float t, CCScene* s)
{
    return create(t, s, kOrientationRightOver);
}

void CCTransitionZoomFlipAngular::onEnter()
{
    CCTransitionSceneOriented::onEnter();
    if (!startStands()) {
        return;
    }
    runFlip(this, m_fDuration, m_eOrientation == kOrientationRightOver, -45, 45, true, true);
}

// ---- CCTransitionFade

CCTransitionFade* CCTransitionFade::create(float duration, CCScene* scene, const ccColor3B& color)
{
    CCTransitionFade* pTransition = new CCTransitionFade();
    return ccInitedOrNull(pTransition, pTransition->initWithDuration(duration, scene, color));
}

CCTransitionFade* CCTransitionFade::create(float duration, CCScene* scene)
{
    return create(duration, scene, ccBLACK);
}

bool CCTransitionFade::initWithDuration(float duration, CCScene* scene, const ccColor3B& color)
{
    if (!CCTransitionScene::initWithDuration(duration, scene)) {
        return false;
    }
    m_tColor.r = color.r;
    m_tColor.g = color.g;
    m_tColor.b = color.b;
    m_tColor.a = 0;
    return true;
}

bool CCTransitionFade::initWithDuration(float t, CCScene* scene)
{
    return initWithDuration(t, scene, ccBLACK);
}

void CCTransitionFade::onEnter()
{
    CCTransitionScene::onEnter();
    if (!startStands()) {
        return;
    }

    CCLayerColor* l = CCLayerColor::create(m_tColor);
    m_pInScene->setVisible(false);

    addChild(l, 2, kSceneFade);
    CCNode* f = getChildByTag(kSceneFade);

    CCActionInterval* a = (CCActionInterval*)CCSequence::create(
        CCFadeIn::create(m_fDuration / 2), ccTransitionCallHideOutShowIn(this), CCFadeOut::create(m_fDuration / 2),
        ccTransitionCallFinish(this), NULL);
    f->runAction(a);
}

void CCTransitionFade::onExit()
{
    CCTransitionScene::onExit();
    // Left before the switch (replaced while it runs), the layer's sequence
    // is still pending and its finish step holds this transition: the layer
    // goes with its actions, or they would keep the transition, both scenes
    // and the hold on touches alive for good.
    removeChildByTag(kSceneFade, !m_bSwitched);
}

// ---- CCTransitionCrossFade

CCTransitionCrossFade* CCTransitionCrossFade::create(float t, CCScene* scene)
{
    return createTransition<CCTransitionCrossFade>(t, scene);
}

void CCTransitionCrossFade::draw()
{
    // Only the captured images show.
}

// A window-sized capture of the scene, centred; null when no render
// texture can be made.
static CCRenderTexture* captureScene(CCScene* pScene, const CCSize& size)
{
    CCRenderTexture* pTexture = CCRenderTexture::create((int)size.width, (int)size.height);
    if (!pTexture) {
        return NULL;
    }
    pTexture->getSprite()->setAnchorPoint(ccp(0.5f, 0.5f));
    pTexture->setPosition(ccp(size.width / 2, size.height / 2));
    pTexture->setAnchorPoint(ccp(0.5f, 0.5f));
    pTexture->begin();
    pScene->visit();
    pTexture->end();
    return pTexture;
}

void CCTransitionCrossFade::onEnter()
{
    CCTransitionScene::onEnter();
    if (!startStands()) {
        return;
    }

    ccColor4B color = {0, 0, 0, 0};
    CCSize size = CCDirector::sharedDirector()->getWinSize();
    CCLayerColor* layer = CCLayerColor::create(color);

    CCRenderTexture* inTexture = captureScene(m_pInScene, size);
    CCRenderTexture* outTexture = inTexture ? captureScene(m_pOutScene, size) : NULL;
    if (!inTexture || !outTexture) {
        // Without both images there is nothing to show: switch at once
        // instead of leaving the screen empty with no action to finish.
        CCLog("Cross-fade: the scenes could not be captured; switching at once");
        finish();
        return;
    }

    ccBlendFunc blend1 = {GL_ONE, GL_ONE};
    ccBlendFunc blend2 = {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    inTexture->getSprite()->setBlendFunc(blend1);
    outTexture->getSprite()->setBlendFunc(blend2);

    layer->addChild(inTexture);
    layer->addChild(outTexture);

    inTexture->getSprite()->setOpacity(255);
    outTexture->getSprite()->setOpacity(255);

    CCAction* layerAction = CCSequence::create(CCFadeTo::create(m_fDuration, 0), ccTransitionCallHideOutShowIn(this),
                                               ccTransitionCallFinish(this), NULL);
    outTexture->getSprite()->runAction(layerAction);

    addChild(layer, 2, kSceneFade);
}

void CCTransitionCrossFade::onExit()
{
    // Before the switch the outgoing image's fade still holds this
    // transition (see CCTransitionFade::onExit).
    removeChildByTag(kSceneFade, !m_bSwitched);
    CCTransitionScene::onExit();
}

// ---- tile transitions

ccGridSize ccTransitionTileGridSize(void)
{
    CCSize s = CCDirector::sharedDirector()->getWinSize();
    float aspect = s.width / s.height;
    return ccg((int)(12 * aspect), 12);
}

CCTransitionTurnOffTiles* CCTransitionTurnOffTiles::create(float t, CCScene* scene)
{
    return createTransition<CCTransitionTurnOffTiles>(t, scene);
}

void CCTransitionTurnOffTiles::sceneOrder()
{
    m_bIsInSceneOnTop = false;
}

void CCTransitionTurnOffTiles::onEnter()
{
    CCTransitionScene::onEnter();
    if (!startStands()) {
        return;
    }
    CCTurnOffTiles* toff = CCTurnOffTiles::create(ccTransitionTileGridSize(), m_fDuration);
    CCActionInterval* action = easeActionWithAction(toff);
    ccTransitionRunOnScene(this, m_pOutScene, CCSequence::create(action, ccTransitionCallFinish(this), CCStopGrid::create(), NULL));
}

CCActionInterval* CCTransitionTurnOffTiles::easeActionWithAction(CCActionInterval* action)
{
    return action;
}

CCTransitionSplitCols* CCTransitionSplitCols::create(float t, CCScene* scene)
{
    return createTransition<CCTransitionSplitCols>(t, scene);
}

void CCTransitionSplitCols::onEnter()
{
    CCTransitionScene::onEnter();
    if (!startStands()) {
        return;
    }
    m_pInScene->setVisible(false);

    CCActionInterval* split = action();
    CCActionInterval* seq =
        (CCActionInterval*)CCSequence::create(split, ccTransitionCallHideOutShowIn(this), split->reverse(), NULL);

    ccTransitionRunOnScene(
        this, this,
        CCSequence::create(easeActionWithAction(seq), ccTransitionCallFinish(this), CCStopGrid::create(), NULL));
}

CCActionInterval* CCTransitionSplitCols::action()
{
    return CCSplitCols::create(3, m_fDuration / 2.0f);
}

CCActionInterval* CCTransitionSplitCols::easeActionWithAction(CCActionInterval* action)
{
    return CCEaseInOut::create(action, 3.0f);
}

CCTransitionSplitRows* CCTransitionSplitRows::create(float t, CCScene* scene)
{
    return createTransition<CCTransitionSplitRows>(t, scene);
}

CCActionInterval* CCTransitionSplitRows::action()
{
    return CCSplitRows::create(3, m_fDuration / 2.0f);
}

CCTransitionFadeTR* CCTransitionFadeTR::create(float t, CCScene* scene)
{
    return createTransition<CCTransitionFadeTR>(t, scene);
}

void CCTransitionFadeTR::sceneOrder()
{
    m_bIsInSceneOnTop = false;
}

void CCTransitionFadeTR::onEnter()
{
    CCTransitionScene::onEnter();
    if (!startStands()) {
        return;
    }
    CCActionInterval* action = actionWithSize(ccTransitionTileGridSize());
    ccTransitionRunOnScene(this, m_pOutScene,
        CCSequence::create(easeActionWithAction(action), ccTransitionCallFinish(this), CCStopGrid::create(), NULL));
}

CCActionInterval* CCTransitionFadeTR::actionWithSize(const ccGridSize& size)
{
    return CCFadeOutTRTiles::create(size, m_fDuration);
}

CCActionInterval* CCTransitionFadeTR::easeActionWithAction(CCActionInterval* action)
{
    return action;
}

CCTransitionFadeBL* CCTransitionFadeBL::create(float t, CCScene* scene)
{
    return createTransition<CCTransitionFadeBL>(t, scene);
}

CCActionInterval* CCTransitionFadeBL::actionWithSize(const ccGridSize& size)
{
    return CCFadeOutBLTiles::create(size, m_fDuration);
}

CCTransitionFadeUp* CCTransitionFadeUp::create(float t, CCScene* scene)
{
    return createTransition<CCTransitionFadeUp>(t, scene);
}

CCActionInterval* CCTransitionFadeUp::actionWithSize(const ccGridSize& size)
{
    return CCFadeOutUpTiles::create(size, m_fDuration);
}

CCTransitionFadeDown* CCTransitionFadeDown::create(float t, CCScene* scene)
{
    return createTransition<CCTransitionFadeDown>(t, scene);
}

CCActionInterval* CCTransitionFadeDown::actionWithSize(const ccGridSize& size)
{
    return CCFadeOutDownTiles::create(size, m_fDuration);
}

NS_CC_END
