/*
 * Wipes between scenes by drawing one of them once into a render texture and animating a progress
 * timer over that image. On entry the base class calls setupTransition() for the scene to capture
 * and the percentages to run between, then asks the subclass for the timer node, starts it and
 * adds it above the scenes. The subclasses differ in the node's shape and, in one case, in the
 * scene captured. If the texture or the node cannot be made, the transition finishes at once.
 */
#include "CCTransitionProgress.h"

#include "CCActionInstant.h"
#include "CCActionInterval.h"
#include "CCActionProgressTimer.h"
#include "CCCommon.h"
#include "CCCreate.h"
#include "CCDirector.h"
#include "CCPointExtension.h"
#include "CCProgressTimer.h"
#include "CCRenderTexture.h"
#include "CCSprite.h"

NS_CC_BEGIN

namespace {

// The creators: a new T over the incoming scene, autoreleased, or null.
template <class T>
T* createProgress(float t, CCScene* scene)
{
    // The wipe classes add no initialisation of their own, so the base's member serves for each T.
    return ccCreateWith<T>(&CCTransitionScene::initWithDuration, t, scene);
}

// The timer over the captured image, flipped (render textures are upside
// down), centred, of the type given; the caller sets its parameters, then
// its percentage.
CCProgressTimer* progressNode(CCRenderTexture* texture, CCProgressTimerType type)
{
    CCSize size = CCDirector::sharedDirector()->getWinSize();
    CCProgressTimer* pNode = CCProgressTimer::create(texture->getSprite());
    if (!pNode) {
        return NULL;
    }
    pNode->getSprite()->setFlipY(true);
    pNode->setType(type);
    pNode->setPosition(ccp(size.width / 2, size.height / 2));
    pNode->setAnchorPoint(ccp(0.5f, 0.5f));
    return pNode;
}

// The radial wipes: clockwise when reversed, from full.
CCProgressTimer* radialNode(CCRenderTexture* texture, bool bReverse)
{
    CCProgressTimer* pNode = progressNode(texture, kCCProgressTimerTypeRadial);
    if (pNode) {
        pNode->setReverseDirection(bReverse);
        pNode->setPercentage(100);
    }
    return pNode;
}

// The bar wipes: the bar's midpoint, the axes it changes along, and the
// percentage it starts from.
CCProgressTimer* barNode(CCRenderTexture* texture, const CCPoint& midpoint, const CCPoint& rate, float percentage)
{
    CCProgressTimer* pNode = progressNode(texture, kCCProgressTimerTypeBar);
    if (pNode) {
        pNode->setMidpoint(midpoint);
        pNode->setBarChangeRate(rate);
        // Has to agree with the class's m_fFrom, so that a frame drawn before the action's first
        // step already shows the starting picture.
        pNode->setPercentage(percentage);
    }
    return pNode;
}

} // namespace

CCTransitionProgress* CCTransitionProgress::create(float t, CCScene* scene)
{
    return createProgress<CCTransitionProgress>(t, scene);
}

void CCTransitionProgress::onEnter()
{
    CCTransitionScene::onEnter();
    if (!startStands()) {
        return;
    }
    // Sets the scene to capture, NULL until now, and the range, so it has to come before the
    // capture.
    setupTransition();

    CCSize size = CCDirector::sharedDirector()->getWinSize();
    CCRenderTexture* texture = CCRenderTexture::create((int)size.width, (int)size.height);
    if (!texture) {
        CCLog("Progress transition: the scene could not be captured; switching at once");
        finish();
        return;
    }
    texture->getSprite()->setAnchorPoint(ccp(0.5f, 0.5f));
    texture->setPosition(ccp(size.width / 2, size.height / 2));
    texture->setAnchorPoint(ccp(0.5f, 0.5f));

    // Opaque black fills the places where the captured scene draws nothing; otherwise the live
    // scene below would show through the image.
    texture->clear(0, 0, 0, 1);
    texture->begin();
    m_pSceneToBeModified->visit();
    texture->end();

    // The image now stands in for the outgoing scene, so the live one gives way to the incoming
    // scene. This waits until after the capture, as a hidden scene would draw nothing into the
    // texture.
    if (m_pSceneToBeModified == m_pOutScene) {
        hideOutShowIn();
    }

    CCProgressTimer* pNode = progressTimerNodeWithRenderTexture(texture);
    if (!pNode) {
        finish();
        return;
    }

    CCActionInterval* layerAction = (CCActionInterval*)CCSequence::create(
        CCProgressFromTo::create(m_fDuration, m_fFrom, m_fTo), ccTransitionCallFinish(this), NULL);
    pNode->runAction(layerAction);

    addChild(pNode, 2, kCCSceneRadial);
}

void CCTransitionProgress::onExit()
{
    // Before the switch the wipe still runs and its finish step holds this
    // transition: the node goes with its actions.
    removeChildByTag(kCCSceneRadial, !m_bSwitched);
    CCTransitionScene::onExit();
}

void CCTransitionProgress::sceneOrder()
{
    m_bIsInSceneOnTop = false;
}

void CCTransitionProgress::setupTransition()
{
    m_pSceneToBeModified = m_pOutScene;
    m_fFrom = 100;
    m_fTo = 0;
}

CCProgressTimer* CCTransitionProgress::progressTimerNodeWithRenderTexture(CCRenderTexture* texture)
{
    CC_UNUSED_PARAM(texture);
    // Scripts can make the base: it has no wipe of its own, and switches.
    CCLog("Progress transition: the base class has no progress node");
    return NULL;
}

CCTransitionProgressRadialCCW* CCTransitionProgressRadialCCW::create(float t, CCScene* scene)
{
    return createProgress<CCTransitionProgressRadialCCW>(t, scene);
}

CCProgressTimer* CCTransitionProgressRadialCCW::progressTimerNodeWithRenderTexture(CCRenderTexture* texture)
{
    return radialNode(texture, false);
}

CCTransitionProgressRadialCW* CCTransitionProgressRadialCW::create(float t, CCScene* scene)
{
    return createProgress<CCTransitionProgressRadialCW>(t, scene);
}

CCProgressTimer* CCTransitionProgressRadialCW::progressTimerNodeWithRenderTexture(CCRenderTexture* texture)
{
    return radialNode(texture, true);
}

CCTransitionProgressHorizontal* CCTransitionProgressHorizontal::create(float t, CCScene* scene)
{
    return createProgress<CCTransitionProgressHorizontal>(t, scene);
}

CCProgressTimer* CCTransitionProgressHorizontal::progressTimerNodeWithRenderTexture(CCRenderTexture* texture)
{
    // The bar is fixed at the right edge and changes in x alone: at 50 the right half of the
    // outgoing image is left and the incoming scene shows on the left.
    return barNode(texture, ccp(1, 0), ccp(1, 0), 100);
}

CCTransitionProgressVertical* CCTransitionProgressVertical::create(float t, CCScene* scene)
{
    return createProgress<CCTransitionProgressVertical>(t, scene);
}

CCProgressTimer* CCTransitionProgressVertical::progressTimerNodeWithRenderTexture(CCRenderTexture* texture)
{
    // Fixed at the bottom and changing in y alone: the image keeps its full width, and at 50 its
    // lower half remains.
    return barNode(texture, ccp(0, 0), ccp(0, 1), 100);
}

CCTransitionProgressInOut* CCTransitionProgressInOut::create(float t, CCScene* scene)
{
    return createProgress<CCTransitionProgressInOut>(t, scene);
}

void CCTransitionProgressInOut::sceneOrder()
{
    m_bIsInSceneOnTop = false;
}

void CCTransitionProgressInOut::setupTransition()
{
    // Turns the base's roles round: the incoming scene is the image, and it grows over the
    // outgoing scene, which stays live below.
    m_pSceneToBeModified = m_pInScene;
    m_fFrom = 0;
    m_fTo = 100;
}

CCProgressTimer* CCTransitionProgressInOut::progressTimerNodeWithRenderTexture(CCRenderTexture* texture)
{
    // Both axes change about the centre, so at 50 a 480 by 320 window shows a 240 by 160
    // rectangle, a quarter of the image.
    return barNode(texture, ccp(0.5f, 0.5f), ccp(1, 1), 0);
}

CCTransitionProgressOutIn* CCTransitionProgressOutIn::create(float t, CCScene* scene)
{
    return createProgress<CCTransitionProgressOutIn>(t, scene);
}

CCProgressTimer* CCTransitionProgressOutIn::progressTimerNodeWithRenderTexture(CCRenderTexture* texture)
{
    // setupTransition() is inherited, so the outgoing scene is the image and the rectangle shrinks
    // from the full window to nothing.
    return barNode(texture, ccp(0.5f, 0.5f), ccp(1, 1), 100);
}

NS_CC_END
