/*
 * Implements actions that finish in a single update: changing a node's visibility, flipping a
 * sprite, setting a position, or calling a function. step() goes straight to update(1), and the
 * class's own update() does the work on m_pTarget. Sequences and repeats in CCActionInterval.cpp
 * call update() themselves, without step(), so the work must sit in update(). The call actions
 * route update() through the virtual execute(), so the variant that passes the node changes what
 * is called and leaves the timing alone. Classes without a reverse() of their own get an
 * autoreleased copy.
 */
#include "CCActionInstant.h"
#include "CCObjectHold.h"

#include "CCActionCopy.h"
#include "CCCreate.h"
#include "CCNode.h"
#include "CCScriptSupport.h"
#include "CCSprite.h"

NS_CC_BEGIN

CCObject* CCActionInstant::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCFiniteTimeAction>(this, pZone);
}

// True even before the first step, so a caller has to run the action first and ask afterwards.
// CCSequence::update relies on this: when its current child reports done it returns early, which
// keeps an instant child from running again on the later frames.
bool CCActionInstant::isDone()
{
    return true;
}

void CCActionInstant::step(float dt)
{
    CC_UNUSED_PARAM(dt);
    update(1);
}

void CCActionInstant::update(float time)
{
    CC_UNUSED_PARAM(time);
}

// autorelease() gives back the reference that copy() hands over. Toggle, place and the call
// actions use this version: a second toggle undoes the first, while a place or a call simply
// happens again.
CCFiniteTimeAction* CCActionInstant::reverse()
{
    return (CCFiniteTimeAction*)(copy()->autorelease());
}

// ---- CCShow

CCShow* CCShow::create(void)
{
    CCShow* pRet = new CCShow();
    pRet->autorelease();
    return pRet;
}

void CCShow::update(float time)
{
    CC_UNUSED_PARAM(time);
    if (m_pTarget) {
        m_pTarget->setVisible(true);
    }
}

CCFiniteTimeAction* CCShow::reverse(void)
{
    return CCHide::create();
}

CCObject* CCShow::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCActionInstant>(this, pZone);
}

// ---- CCHide

CCHide* CCHide::create(void)
{
    CCHide* pRet = new CCHide();
    pRet->autorelease();
    return pRet;
}

void CCHide::update(float time)
{
    CC_UNUSED_PARAM(time);
    if (m_pTarget) {
        m_pTarget->setVisible(false);
    }
}

CCFiniteTimeAction* CCHide::reverse(void)
{
    return CCShow::create();
}

CCObject* CCHide::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCActionInstant>(this, pZone);
}

// ---- CCToggleVisibility

CCToggleVisibility* CCToggleVisibility::create(void)
{
    CCToggleVisibility* pRet = new CCToggleVisibility();
    pRet->autorelease();
    return pRet;
}

// The result depends on how often this runs, unlike show and hide: two updates in one run would
// cancel each other out.
void CCToggleVisibility::update(float time)
{
    CC_UNUSED_PARAM(time);
    if (m_pTarget) {
        m_pTarget->setVisible(!m_pTarget->isVisible());
    }
}

CCObject* CCToggleVisibility::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCActionInstant>(this, pZone);
}

// ---- CCFlipX, CCFlipY

CCFlipX* CCFlipX::create(bool x)
{
    CCFlipX* pRet = new CCFlipX();
    pRet->initWithFlipX(x);
    pRet->autorelease();
    return pRet;
}

bool CCFlipX::initWithFlipX(bool x)
{
    m_bFlipX = x;
    return true;
}

// dynamic_cast gives NULL for a NULL target as well as for a node that is no sprite, so one test
// covers both cases.
void CCFlipX::update(float time)
{
    CC_UNUSED_PARAM(time);
    if (CCSprite* pSprite = dynamic_cast<CCSprite*>(m_pTarget)) {
        pSprite->setFlipX(m_bFlipX);
    }
}

// Built from the stored value, not from what the sprite showed before: the reverse of a flip to
// true sets false, even on a sprite that was already flipped when the action ran.
CCFiniteTimeAction* CCFlipX::reverse(void)
{
    return CCFlipX::create(!m_bFlipX);
}

CCObject* CCFlipX::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCActionInstant>(this, pZone, &CCFlipX::initWithFlipX, m_bFlipX);
}

CCFlipY* CCFlipY::create(bool y)
{
    CCFlipY* pRet = new CCFlipY();
    pRet->initWithFlipY(y);
    pRet->autorelease();
    return pRet;
}

bool CCFlipY::initWithFlipY(bool y)
{
    m_bFlipY = y;
    return true;
}

void CCFlipY::update(float time)
{
    CC_UNUSED_PARAM(time);
    if (CCSprite* pSprite = dynamic_cast<CCSprite*>(m_pTarget)) {
        pSprite->setFlipY(m_bFlipY);
    }
}

CCFiniteTimeAction* CCFlipY::reverse(void)
{
    return CCFlipY::create(!m_bFlipY);
}

CCObject* CCFlipY::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCActionInstant>(this, pZone, &CCFlipY::initWithFlipY, m_bFlipY);
}

// ---- CCPlace

CCPlace* CCPlace::create(const CCPoint& pos)
{
    CCPlace* pRet = new CCPlace();
    pRet->initWithPosition(pos);
    pRet->autorelease();
    return pRet;
}

bool CCPlace::initWithPosition(const CCPoint& pos)
{
    m_tPosition = pos;
    return true;
}

CCObject* CCPlace::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCActionInstant>(this, pZone, &CCPlace::initWithPosition, m_tPosition);
}

void CCPlace::update(float time)
{
    CC_UNUSED_PARAM(time);
    if (m_pTarget) {
        m_pTarget->setPosition(m_tPosition);
    }
}

// ---- CCCallFunc

CCCallFunc::CCCallFunc(void)
: m_pSelectorTarget(NULL)
, m_nScriptHandler(0)
, m_pCallFunc(NULL)
, m_pCallFuncN(NULL)
{
}

// Gives the handler id back to the script engine, if there still is one. An id of 0 means that the
// action has no script function.
CCCallFunc::~CCCallFunc(void)
{
    if (m_nScriptHandler) {
        CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getScriptEngine();
        if (pEngine) {
            pEngine->removeScriptHandler(m_nScriptHandler);
        }
    }
    CC_SAFE_RELEASE(m_pSelectorTarget);
}

CCCallFunc* CCCallFunc::create(CCObject* pSelectorTarget, SEL_CallFunc selector)
{
    CCCallFunc* pRet = new CCCallFunc();
    if (pRet->initWithTarget(pSelectorTarget)) {
        pRet->m_pCallFunc = selector;
        pRet->autorelease();
        return pRet;
    }
    CC_SAFE_DELETE(pRet);
    return NULL;
}

// The new action takes over the handler id and its destructor removes it, so the caller must not
// hand the same id to a second action. Without a selector, execute() skips the member call and
// needs no selector target.
CCCallFunc* CCCallFunc::create(int nHandler)
{
    CCCallFunc* pRet = new CCCallFunc();
    pRet->m_nScriptHandler = nHandler;
    pRet->autorelease();
    return pRet;
}

bool CCCallFunc::initWithTarget(CCObject* pSelectorTarget)
{
    ccSetRetained(m_pSelectorTarget, pSelectorTarget);
    return true;
}

// Carries over both selector kinds, so that CCCallFuncN can reuse this method. The selector target
// is shared and retained once more by the copy. The test on the copy's own handler keeps an id it
// already holds from being overwritten, as that id would then not be removed.
CCObject* CCCallFunc::copyWithZone(CCZone* pZone)
{
    CCZone* pNewZone = NULL;
    CCCallFunc* pRet = ccActionCopyTarget<CCCallFunc>(pZone, pNewZone);
    CCActionInstant::copyWithZone(pZone);
    pRet->initWithTarget(m_pSelectorTarget);
    pRet->m_pCallFunc = m_pCallFunc;
    pRet->m_pCallFuncN = m_pCallFuncN;
    // A script handler: the copy calls the same function through a handler
    // id of its own, which it gives back when it goes.
    if (m_nScriptHandler && !pRet->m_nScriptHandler) {
        CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getScriptEngine();
        if (pEngine) {
            pRet->m_nScriptHandler = pEngine->copyScriptHandler(m_nScriptHandler);
        }
    }
    CC_SAFE_DELETE(pNewZone);
    return pRet;
}

void CCCallFunc::update(float time)
{
    CC_UNUSED_PARAM(time);
    this->execute();
}

// The handler is read after the member function has returned, so the retain has to span both calls
// and not just the first.
void CCCallFunc::execute(void)
{
    // The callee may remove this action (or its sequence); it lives until
    // the call returns.
    retain();
    if (m_pCallFunc) {
        CCAssert(m_pSelectorTarget != NULL, "a member selector needs a selector target");
        CCObject* pSelectorTarget = m_pSelectorTarget;
        SEL_CallFunc pSelector = m_pCallFunc;
        (pSelectorTarget->*pSelector)();
    }
    if (m_nScriptHandler) {
        CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getScriptEngine();
        if (pEngine) {
            pEngine->executeCallFuncActionEvent(this, NULL);
        }
    }
    release();
}

// ---- CCCallFuncN

CCCallFuncN* CCCallFuncN::create(CCObject* pSelectorTarget, SEL_CallFuncN selector)
{
    CCCallFuncN* pRet = new CCCallFuncN();
    return ccInitedOrNull(pRet, pRet->initWithTarget(pSelectorTarget, selector));
}

CCCallFuncN* CCCallFuncN::create(int nHandler)
{
    CCCallFuncN* pRet = new CCCallFuncN();
    pRet->m_nScriptHandler = nHandler;
    pRet->autorelease();
    return pRet;
}

long CCCallFuncN::getClassTypeInfo()
{
    // The id of the base class's name, as every call-function-N reports.
    static const long id = (long)TypeInfo::hashClassName("CCCallFunc");
    return id;
}

bool CCCallFuncN::initWithTarget(CCObject* pSelectorTarget, SEL_CallFuncN selector)
{
    // The value it lets go of may hold this object's last reference: it
    // lives until it is set up.
    CCObjectHold hold(this);
    // The base method retains the target. The selector goes to m_pCallFuncN, the one that this
    // class's execute() reads; it does not look at m_pCallFunc.
    if (CCCallFunc::initWithTarget(pSelectorTarget)) {
        m_pCallFuncN = selector;
        return true;
    }
    return false;
}

// The base copy already transfers m_pCallFuncN and the script handler, so there is nothing to add
// here.
CCObject* CCCallFuncN::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCCallFunc>(this, pZone);
}

// Same order and same need for the retain as in CCCallFunc::execute, but both callees receive the
// node that the action runs on.
void CCCallFuncN::execute(void)
{
    retain();
    if (m_pCallFuncN) {
        CCAssert(m_pSelectorTarget != NULL, "a member selector needs a selector target");
        CCObject* pSelectorTarget = m_pSelectorTarget;
        SEL_CallFuncN pSelector = m_pCallFuncN;
        (pSelectorTarget->*pSelector)(m_pTarget);
    }
    if (m_nScriptHandler) {
        CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getScriptEngine();
        if (pEngine) {
            pEngine->executeCallFuncActionEvent(this, m_pTarget);
        }
    }
    release();
}

NS_CC_END
