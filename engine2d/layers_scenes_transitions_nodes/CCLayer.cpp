/*
 * Ties a node to the director's input sources and forwards what arrives to script handlers. Each
 * input has a flag whose setter records the new value at once but touches the dispatcher,
 * accelerometer or keypad registry only while m_bRunning is set; otherwise onEnter acts on the
 * flag later. onExit undoes the registrations by the same flags, so flag and registration have to
 * change together on a running layer. Touches pass through two private helpers that look up the
 * script engine on every call, while samples go to the engine under a stored handler number.
 */
#include "CCLayer.h"
#include "CCObjectHold.h"

#include "CCAccelerometer.h"
#include "CCCommon.h"
#include "CCDirector.h"
#include "CCKeypadDispatcher.h"
#include "CCScriptSupport.h"
#include "CCTouchDispatcher.h"

NS_CC_BEGIN

CCLayer::CCLayer()
    : m_bTouchEnabled(false)
    , m_bAccelerometerEnabled(false)
    , m_bKeypadEnabled(false)
    , m_nScriptAccelerometerHandler(0)
    , m_pScriptTouchHandlerEntry(NULL)
    , m_nTouchPriority(0)
{
    // Position places the lower left corner, while the centre anchor set next still serves as the
    // pivot for rotation and scaling.
    m_bIgnoreAnchorPointForPosition = true;
    setAnchorPoint(CCPoint(0.5f, 0.5f));
}

CCLayer::~CCLayer()
{
    // Drops the layer's reference to the touch entry; the next call also tells the script engine
    // to forget the accelerometer handler.
    unregisterScriptTouchHandler();
    unregisterScriptAccelerometerHandler();
}

bool CCLayer::init()
{
    CCDirector* pDirector = CCDirector::sharedDirector();
    if (!pDirector) {
        return false;
    }
    // A virtual call: a subclass that overrides setContentSize gets the window size here, before
    // the rest of its own initialisation has run.
    setContentSize(pDirector->getWinSize());
    m_bTouchEnabled = false;
    m_bAccelerometerEnabled = false;
    return true;
}

CCLayer* CCLayer::create()
{
    CCLayer* pRet = new CCLayer();
    if (pRet && pRet->init()) {
        pRet->autorelease();
        return pRet;
    }
    CC_SAFE_DELETE(pRet);
    return NULL;
}

// ---- touch

void CCLayer::registerWithTouchDispatcher()
{
    CCTouchDispatcher* pDispatcher = CCDirector::sharedDirector()->getTouchDispatcher();
    // Scripts can reach this twice (onEnter by hand, re-initialising a
    // running view): a layer registered already keeps its handler, as the
    // dispatcher stops the program on a second one.
    if (pDispatcher->willHaveHandler(this)) {
        CCLog("CCLayer: the layer is already registered with the touch dispatcher");
        return;
    }
    // A targeted delegate gets touches one by one through ccTouchBegan and its companions, a
    // standard one gets sets through the ccTouches methods. Without a script entry a subclass that
    // wants single touches has to override this method.
    if (m_pScriptTouchHandlerEntry) {
        if (m_pScriptTouchHandlerEntry->isMultiTouches()) {
            pDispatcher->addStandardDelegate(this, 0);
        } else {
            pDispatcher->addTargetedDelegate(this, m_pScriptTouchHandlerEntry->getPriority(),
                                             m_pScriptTouchHandlerEntry->getSwallowsTouches());
        }
    } else {
        pDispatcher->addStandardDelegate(this, 0);
    }
}

void CCLayer::registerScriptTouchHandler(int nHandler, bool bIsMultiTouches, int nPriority, bool bSwallowsTouches)
{
    unregisterScriptTouchHandler();
    m_pScriptTouchHandlerEntry = CCTouchScriptHandlerEntry::create(nHandler, bIsMultiTouches, nPriority,
                                                                   bSwallowsTouches);
    // This reference keeps the entry alive beyond the current autorelease pool;
    // unregisterScriptTouchHandler gives it back.
    m_pScriptTouchHandlerEntry->retain();
}

void CCLayer::unregisterScriptTouchHandler(void)
{
    // The pointer is nulled as well, so a repeated call, such as the one from the destructor, does
    // nothing.
    CC_SAFE_RELEASE_NULL(m_pScriptTouchHandlerEntry);
}

// An engine removed since the layer was made answers nothing.
int CCLayer::excuteScriptTouchHandler(int nEventType, CCTouch* pTouch)
{
    CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getScriptEngine();
    // The 0 given without an engine makes ccTouchBegan answer false, so the touch stays unclaimed.
    return pEngine ? pEngine->executeLayerTouchEvent(this, nEventType, pTouch) : 0;
}

int CCLayer::excuteScriptTouchHandler(int nEventType, CCSet* pTouches)
{
    CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getScriptEngine();
    return pEngine ? pEngine->executeLayerTouchesEvent(this, nEventType, pTouches) : 0;
}

bool CCLayer::isTouchEnabled()
{
    return m_bTouchEnabled;
}

void CCLayer::setTouchEnabled(bool enabled)
{
    // Without this return a repeated true on a running layer would ask for a second registration,
    // and a repeated false would remove a delegate that is not there.
    if (m_bTouchEnabled == enabled) {
        return;
    }
    m_bTouchEnabled = enabled;
    // Off the stage only the flag changes, and onEnter registers the layer when it finds the flag
    // set.
    if (m_bRunning) {
        if (enabled) {
            this->registerWithTouchDispatcher();
        } else {
            CCDirector::sharedDirector()->getTouchDispatcher()->removeDelegate(this);
        }
    }
}

void CCLayer::setTouchPriority(int priority)
{
    if (m_nTouchPriority == priority) {
        return;
    }
    m_nTouchPriority = priority;
    if (m_bTouchEnabled) {
        // Its handler may be all that holds the layer.
        retain();
        // setTouchEnabled ignores an unchanged value, so the flag has to go off and on again to
        // force a fresh registration, which also picks up a script entry replaced in the meantime.
        // Off the stage the flag merely flips twice and ends up true.
        setTouchEnabled(false);
        setTouchEnabled(true);
        release();
    }
}

int CCLayer::getTouchPriority()
{
    return m_nTouchPriority;
}

// The script type is the one the node recorded when it was made; a layer
// made without a script engine never calls one.
bool CCLayer::ccTouchBegan(CCTouch* pTouch, CCEvent* pEvent)
{
    CC_UNUSED_PARAM(pEvent);
    if (kScriptTypeNone != m_eScriptType) {
        return excuteScriptTouchHandler(CCTOUCHBEGAN, pTouch) != 0;
    }
    // Reached when a layer without a script type is registered as a targeted delegate and does not
    // override this method. Where assertions are compiled out, the touch is claimed.
    CCAssert(false, "Layer#ccTouchBegan override me");
    return true;
}

void CCLayer::ccTouchMoved(CCTouch* pTouch, CCEvent* pEvent)
{
    CC_UNUSED_PARAM(pEvent);
    if (kScriptTypeNone != m_eScriptType) {
        excuteScriptTouchHandler(CCTOUCHMOVED, pTouch);
    }
}

void CCLayer::ccTouchEnded(CCTouch* pTouch, CCEvent* pEvent)
{
    CC_UNUSED_PARAM(pEvent);
    if (kScriptTypeNone != m_eScriptType) {
        excuteScriptTouchHandler(CCTOUCHENDED, pTouch);
    }
}

void CCLayer::ccTouchCancelled(CCTouch* pTouch, CCEvent* pEvent)
{
    CC_UNUSED_PARAM(pEvent);
    if (kScriptTypeNone != m_eScriptType) {
        excuteScriptTouchHandler(CCTOUCHCANCELLED, pTouch);
    }
}

void CCLayer::ccTouchesBegan(CCSet* pTouches, CCEvent* pEvent)
{
    CC_UNUSED_PARAM(pEvent);
    if (kScriptTypeNone != m_eScriptType) {
        // The event codes are those of the single-touch methods; the CCSet argument selects the
        // overload that calls executeLayerTouchesEvent. Its answer is dropped, as a set of touches
        // is not claimed.
        excuteScriptTouchHandler(CCTOUCHBEGAN, pTouches);
    }
}

void CCLayer::ccTouchesMoved(CCSet* pTouches, CCEvent* pEvent)
{
    CC_UNUSED_PARAM(pEvent);
    if (kScriptTypeNone != m_eScriptType) {
        excuteScriptTouchHandler(CCTOUCHMOVED, pTouches);
    }
}

void CCLayer::ccTouchesEnded(CCSet* pTouches, CCEvent* pEvent)
{
    CC_UNUSED_PARAM(pEvent);
    if (kScriptTypeNone != m_eScriptType) {
        excuteScriptTouchHandler(CCTOUCHENDED, pTouches);
    }
}

void CCLayer::ccTouchesCancelled(CCSet* pTouches, CCEvent* pEvent)
{
    CC_UNUSED_PARAM(pEvent);
    if (kScriptTypeNone != m_eScriptType) {
        excuteScriptTouchHandler(CCTOUCHCANCELLED, pTouches);
    }
}

// ---- accelerometer

bool CCLayer::isAccelerometerEnabled()
{
    return m_bAccelerometerEnabled;
}

void CCLayer::setAccelerometerEnabled(bool enabled)
{
    if (enabled == m_bAccelerometerEnabled) {
        return;
    }
    m_bAccelerometerEnabled = enabled;
    if (m_bRunning) {
        CCDirector::sharedDirector()->getAccelerometer()->setDelegate(enabled ? this : NULL);
    }
}

void CCLayer::didAccelerate(CCAcceleration* pAccelerationValue)
{
    // Zero stands for no handler, so the sample is ignored unless a subclass overrides this
    // method.
    if (m_nScriptAccelerometerHandler) {
        CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getScriptEngine();
        if (pEngine) {
            // The handler may remove and release this layer.
            retain();
            pEngine->executeLayerAccelerometerEvent(m_nScriptAccelerometerHandler, (float)pAccelerationValue->x,
                                                    (float)pAccelerationValue->y, (float)pAccelerationValue->z,
                                                    (float)pAccelerationValue->timestamp);
            release();
        }
    }
}

void CCLayer::registerScriptAccelerometerHandler(int nHandler)
{
    // The earlier handler is removed from the engine first, since its number is lost once the
    // field is overwritten.
    unregisterScriptAccelerometerHandler();
    m_nScriptAccelerometerHandler = nHandler;
}

void CCLayer::unregisterScriptAccelerometerHandler(void)
{
    if (m_nScriptAccelerometerHandler) {
        CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getScriptEngine();
        if (pEngine) {
            pEngine->removeScriptHandler(m_nScriptAccelerometerHandler);
        }
        // Cleared even when the engine is already gone, so a later call, including the
        // destructor's, does not try to remove the handler again.
        m_nScriptAccelerometerHandler = 0;
    }
}

// ---- keypad

bool CCLayer::isKeypadEnabled()
{
    return m_bKeypadEnabled;
}

void CCLayer::setKeypadEnabled(bool enabled)
{
    if (enabled == m_bKeypadEnabled) {
        return;
    }
    m_bKeypadEnabled = enabled;
    // As with touches, a layer off the stage only records the wish, and onEnter adds the delegate.
    if (m_bRunning) {
        CCKeypadDispatcher* pDispatcher = CCDirector::sharedDirector()->getKeypadDispatcher();
        if (enabled) {
            pDispatcher->addDelegate(this);
        } else {
            pDispatcher->removeDelegate(this);
        }
    }
}

// ---- the stage

void CCLayer::onEnter()
{
    // Held by nothing but its touch handler (a script's own onEnter), the
    // layer would go with it below.
    CCObjectHold hold(this);
    CCDirector* pDirector = CCDirector::sharedDirector();
    // Registered before the children enter: at equal priority the children,
    // registered later, are served first.
    if (m_bTouchEnabled) {
        this->registerWithTouchDispatcher();
    }
    CCNode::onEnter();
    if (!m_bRunning && m_bTouchEnabled) {
        // A handler removed the layer from the stage while it entered: it
        // does not run, so it takes no touches.
        CCTouchDispatcher* pDispatcher = pDirector->getTouchDispatcher();
        // An onExit that ran while the children entered has already taken the handler away, hence
        // the question before removing it.
        if (pDispatcher->willHaveHandler(this)) {
            pDispatcher->removeDelegate(this);
        }
    }
    // When this answers false, the accelerometer and keypad are left alone. They come after the
    // children have entered, unlike touches, so there is nothing of theirs to take back here.
    if (!enterStands()) {
        return;
    }
    if (m_bAccelerometerEnabled) {
        pDirector->getAccelerometer()->setDelegate(this);
    }
    if (m_bKeypadEnabled) {
        pDirector->getKeypadDispatcher()->addDelegate(this);
    }
}

void CCLayer::onExit()
{
    // A layer that a script entered by hand may be held by nothing but its
    // touch or keypad handler: removing the handler would free it halfway.
    retain();
    CCDirector* pDirector = CCDirector::sharedDirector();
    // The flags stand for what was registered, because the setters keep both in step while the
    // layer runs.
    if (m_bTouchEnabled) {
        pDirector->getTouchDispatcher()->removeDelegate(this);
    }
    if (m_bAccelerometerEnabled) {
        pDirector->getAccelerometer()->setDelegate(NULL);
    }
    if (m_bKeypadEnabled) {
        pDirector->getKeypadDispatcher()->removeDelegate(this);
    }
    CCNode::onExit();
    // May destroy the layer, so it has to stay the last statement, with no member used after it.
    release();
}

void CCLayer::onEnterTransitionDidFinish()
{
    // In a scene transition the outgoing scene can exit after this layer has entered, and an
    // onExit with the accelerometer on sets the delegate to NULL. Setting it again here restores
    // the samples for the incoming layer.
    if (m_bAccelerometerEnabled) {
        CCDirector::sharedDirector()->getAccelerometer()->setDelegate(this);
    }
    CCNode::onEnterTransitionDidFinish();
}

NS_CC_END
