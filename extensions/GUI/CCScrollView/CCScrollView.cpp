#include "CCScrollView.h"

#include "CCObjectHold.h"
#include "CCStructuralHold.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "CCActionInstant.h"
#include "CCActionInterval.h"
#include "CCAffineTransform.h"
#include "CCCommon.h"
#include "CCDirector.h"
#include "CCEGLView.h"
#include "CCGL.h"
#include "CCGridBase.h"
#include "CCPointExtension.h"
#include "CCScriptSupport.h"
#include "CCTouch.h"
#include "CCTouchDispatcher.h"
#include "kazmath/GL/matrix.h"
#include "kazmath/mat4.h"

NS_CC_EXT_BEGIN

namespace {

const float kDeaccelerateRate = 0.95f;
const float kDeaccelerateMinDistance = 1.0f;
const float kBounceDuration = 0.15f;
const float kInsetRatio = 0.2f;
// No script asks for more page stops than this; a tiny step would otherwise
// fill memory.
const size_t kMaxAdjustPoints = 65536;

} // namespace

CCScrollView::CCScrollView()
    : m_pDelegate(NULL)
    , m_eDirection(kCCScrollViewDirectionBoth)
    , m_bDragging(false)
    , m_pContainer(NULL)
    , m_bTouchMoved(false)
    , m_bBounceable(false)
    , m_bClippingToBounds(false)
    , m_fTouchLength(0.0f)
    , m_pTouches(NULL)
    , m_fMinScale(0.0f)
    , m_fMaxScale(0.0f)
    , m_bAutoAdjust(false)
    , m_nScrollScriptHandler(0)
    , m_nSwipe(kCCScrollViewSwipeNone)
    , m_nCurPage(0)
    , m_fTouchSA(30.0f)
{
}

CCScrollView::~CCScrollView()
{
    CC_SAFE_RELEASE(m_pTouches);
    ccReleaseHeld(this, m_pContainer);
    m_vAdjustPoints.clear();
    unregisterScriptHandler();
}

CCScrollView* CCScrollView::create()
{
    CCScrollView* pRet = new CCScrollView();
    if (pRet->init()) {
        pRet->autorelease();
        return pRet;
    }
    delete pRet;
    return NULL;
}

CCScrollView* CCScrollView::create(CCSize size, CCNode* container)
{
    CCScrollView* pRet = new CCScrollView();
    if (pRet->initWithViewSize(size, container)) {
        pRet->autorelease();
        return pRet;
    }
    delete pRet;
    return NULL;
}

bool CCScrollView::init()
{
    return initWithViewSize(CCSizeMake(200, 200), NULL);
}

bool CCScrollView::initWithViewSize(CCSize size, CCNode* container)
{
    // Set up again by a script, the view lets go of a container that may
    // hold its last reference.
    CCObjectHold hold(this);
    if (!CCLayer::init()) {
        return false;
    }
    if (!container) {
        container = CCLayer::create();
        container->ignoreAnchorPointForPosition(false);
        container->setAnchorPoint(ccp(0.0f, 0.0f));
    }
    // Held, not only parented: a script may remove the container from the
    // view (removeAllChildren) and the view goes on forwarding to it.
    ccSetHeld(this, m_pContainer, container);
    setViewSize(size);
    CCLayer::setTouchEnabled(true);
    CC_SAFE_RELEASE(m_pTouches);
    m_pTouches = new CCArray();
    m_pTouches->init();
    m_pDelegate = NULL;
    m_bBounceable = true;
    m_bClippingToBounds = true;
    m_eDirection = kCCScrollViewDirectionBoth;
    m_pContainer->setPosition(ccp(0.0f, 0.0f));
    m_fTouchLength = 0.0f;
    addChild(m_pContainer);
    m_fMinScale = m_fMaxScale = 1.0f;
    return true;
}

// ---- geometry

void CCScrollView::setViewSize(CCSize size)
{
    m_tViewSize = size;
    CCNode::setContentSize(size);
}

const CCSize& CCScrollView::getContentSize()
{
    return m_pContainer ? m_pContainer->getContentSize() : CCNode::getContentSize();
}

void CCScrollView::setContentSize(const CCSize& size)
{
    if (m_pContainer) {
        m_pContainer->setContentSize(size);
        updateInset();
    }
}

void CCScrollView::updateInset()
{
    if (m_pContainer) {
        m_fMaxInset = maxContainerOffset();
        m_fMaxInset = ccp(m_fMaxInset.x + m_tViewSize.width * kInsetRatio,
                          m_fMaxInset.y + m_tViewSize.height * kInsetRatio);
        m_fMinInset = minContainerOffset();
        m_fMinInset = ccp(m_fMinInset.x - m_tViewSize.width * kInsetRatio,
                          m_fMinInset.y - m_tViewSize.height * kInsetRatio);
    }
}

void CCScrollView::setContainer(CCNode* pContainer)
{
    if (!pContainer) {
        return;
    }
    // A container the tree refuses (too deep for it, or holding this view)
    // is not taken: the view keeps its container.
    if (pContainer != m_pContainer || pContainer->getParent() != this) {
        if (const char* why = pContainer->getParent() == this ? NULL : placeRefusal(pContainer)) {
            CCLog("CCScrollView::setContainer: %s; refused", why);
            return;
        }
    }
    // The old children's exit handlers may release this view.
    retain();
    // The node may be the container already, held by nothing but this view.
    pContainer->retain();
    const unsigned int serial = ++m_uContainerSerial;
    removeAllChildrenWithCleanup(true);
    // An exit handler set a container meanwhile: the one set last stays.
    // One that took the new container elsewhere keeps it there.
    if (serial != m_uContainerSerial || pContainer->getParent()) {
        if (serial == m_uContainerSerial) {
            CCLog("CCScrollView::setContainer: the container was given another parent meanwhile");
        }
        pContainer->release();
        release();
        return;
    }
    // The handlers may also have made the new container taller, or moved
    // this view deeper: the tree is asked again, and a container it refuses
    // now is not kept either. The view keeps its container, back in place
    // when the tree takes it.
    if (const char* why = placeRefusal(pContainer)) {
        CCLog("CCScrollView::setContainer: %s; refused", why);
        pContainer->release();
        if (m_pContainer && !m_pContainer->getParent() && !placeRefusal(m_pContainer)) {
            addChild(m_pContainer);
        }
        release();
        return;
    }
    // The reference taken above becomes the view's hold.
    ccTakeHold(this, pContainer);
    ccReleaseHeld(this, m_pContainer);
    m_pContainer = pContainer;
    m_pContainer->ignoreAnchorPointForPosition(false);
    m_pContainer->setAnchorPoint(ccp(0.0f, 0.0f));
    addChild(m_pContainer);
    setViewSize(m_tViewSize);
    release();
}

const char* CCScrollView::childRefusal(CCNode* child)
{
    return m_pContainer && child != m_pContainer ? m_pContainer->childRefusal(child) : NULL;
}

void CCScrollView::addChild(CCNode* child, int zOrder, int tag)
{
    // A container that takes one class of child (a menu) refuses the others
    // here, before the child is changed.
    const char* why = childRefusal(child);
    if (why) {
        CCLog("CCScrollView::addChild: the container refuses the child (%s)", why);
        return;
    }
    child->ignoreAnchorPointForPosition(false);
    child->setAnchorPoint(ccp(0.0f, 0.0f));
    if (m_pContainer && child != m_pContainer) {
        m_pContainer->addChild(child, zOrder, tag);
    } else {
        CCLayer::addChild(child, zOrder, tag);
    }
}

void CCScrollView::addChild(CCNode* child, int zOrder)
{
    addChild(child, zOrder, child->getTag());
}

void CCScrollView::addChild(CCNode* child)
{
    addChild(child, child->getZOrder(), child->getTag());
}

bool CCScrollView::isNodeVisible(CCNode* node)
{
    if (!node || !m_pContainer) {
        return false;
    }
    const CCPoint offset = getContentOffset();
    // Each axis with its own scale; a collapsed container shows nothing.
    const float sx = m_pContainer->getScaleX();
    const float sy = m_pContainer->getScaleY();
    if (sx == 0 || sy == 0) {
        return false;
    }
    // A mirrored container (negative scale) sees the view rect turned round.
    CCRect viewRect = CCRectSpanning(-offset.x / sx, -offset.y / sy, m_tViewSize.width / sx, m_tViewSize.height / sy);
    return viewRect.intersectsRect(node->boundingBox());
}

void CCScrollView::pause(CCObject* sender)
{
    CC_UNUSED_PARAM(sender);
    m_pContainer->pauseSchedulerAndActions();
    CCArray* children = m_pContainer->getChildren();
    if (children) {
        CCObject* pObj = NULL;
        CCARRAY_FOREACH(children, pObj)
        {
            static_cast<CCNode*>(pObj)->pauseSchedulerAndActions();
        }
    }
}

void CCScrollView::resume(CCObject* sender)
{
    CC_UNUSED_PARAM(sender);
    CCArray* children = m_pContainer->getChildren();
    if (children) {
        CCObject* pObj = NULL;
        CCARRAY_FOREACH(children, pObj)
        {
            static_cast<CCNode*>(pObj)->resumeSchedulerAndActions();
        }
    }
    m_pContainer->resumeSchedulerAndActions();
}

// ---- offsets

CCPoint CCScrollView::getContentOffset()
{
    return m_pContainer->getPosition();
}

CCPoint CCScrollView::maxContainerOffset()
{
    return ccp(0.0f, 0.0f);
}

CCPoint CCScrollView::minContainerOffset()
{
    return ccp(m_tViewSize.width - m_pContainer->getContentSize().width * m_pContainer->getScaleX(),
               m_tViewSize.height - m_pContainer->getContentSize().height * m_pContainer->getScaleY());
}

void CCScrollView::notifyScroll()
{
    // The delegate or the handler may remove this view.
    retain();
    if (m_pDelegate) {
        m_pDelegate->scrollViewDidScroll(this);
    }
    if (m_nScrollScriptHandler) {
        CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getScriptEngine();
        if (pEngine) {
            pEngine->executeScrollViewEvent(m_nScrollScriptHandler);
        }
    }
    release();
}

void CCScrollView::setContentOffset(CCPoint offset, bool animated)
{
    if (animated) {
        setContentOffsetInDuration(offset, kBounceDuration);
        return;
    }
    if (!m_bBounceable) {
        const CCPoint minOffset = minContainerOffset();
        const CCPoint maxOffset = maxContainerOffset();
        offset.x = std::max(minOffset.x, std::min(maxOffset.x, offset.x));
        offset.y = std::max(minOffset.y, std::min(maxOffset.y, offset.y));
    }
    m_pContainer->setPosition(offset);
    notifyScroll();
}

void CCScrollView::setContentOffsetInDuration(CCPoint offset, float dt)
{
    CCFiniteTimeAction* scroll = CCMoveTo::create(dt, offset);
    CCFiniteTimeAction* expire = CCCallFuncN::create(this, callfuncN_selector(CCScrollView::stoppedAnimatedScroll));
    m_pContainer->runAction(CCSequence::createWithTwoActions(scroll, expire));
    schedule(schedule_selector(CCScrollView::performedAnimatedScroll));
}

void CCScrollView::stoppedAnimatedScroll(CCNode* node)
{
    CC_UNUSED_PARAM(node);
    unschedule(schedule_selector(CCScrollView::performedAnimatedScroll));
}

void CCScrollView::performedAnimatedScroll(float dt)
{
    CC_UNUSED_PARAM(dt);
    if (m_bDragging) {
        unschedule(schedule_selector(CCScrollView::performedAnimatedScroll));
        return;
    }
    notifyScroll();
}

void CCScrollView::relocateContainer(bool animated)
{
    const CCPoint oldPoint = m_pContainer->getPosition();
    const CCPoint minOffset = minContainerOffset();
    const CCPoint maxOffset = maxContainerOffset();
    float newX = oldPoint.x;
    float newY = oldPoint.y;
    if (m_eDirection == kCCScrollViewDirectionBoth || m_eDirection == kCCScrollViewDirectionHorizontal) {
        newX = std::max(minOffset.x, std::min(maxOffset.x, newX));
    }
    if (m_eDirection == kCCScrollViewDirectionBoth || m_eDirection == kCCScrollViewDirectionVertical) {
        newY = std::max(minOffset.y, std::min(maxOffset.y, newY));
    }
    if (newX != oldPoint.x || newY != oldPoint.y) {
        setContentOffset(ccp(newX, newY), animated);
    }
}

void CCScrollView::deaccelerateScrolling(float dt)
{
    CC_UNUSED_PARAM(dt);
    if (m_bDragging) {
        unschedule(schedule_selector(CCScrollView::deaccelerateScrolling));
        return;
    }
    m_pContainer->setPosition(ccpAdd(m_pContainer->getPosition(), m_tScrollDistance));

    CCPoint maxInset, minInset;
    if (m_bBounceable) {
        maxInset = m_fMaxInset;
        minInset = m_fMinInset;
    } else {
        maxInset = maxContainerOffset();
        minInset = minContainerOffset();
    }
    const CCPoint p = m_pContainer->getPosition();
    const float newX = std::max(minInset.x, std::min(maxInset.x, p.x));
    const float newY = std::max(minInset.y, std::min(maxInset.y, p.y));
    m_tScrollDistance = ccpSub(m_tScrollDistance, ccp(newX - p.x, newY - p.y));
    m_tScrollDistance = ccpMult(m_tScrollDistance, kDeaccelerateRate);
    setContentOffset(ccp(newX, newY));
    // A handler took the view off the stage: the glide ends here (bouncing
    // back would schedule the view again, and the scheduler would keep it).
    if (!m_bRunning) {
        unschedule(schedule_selector(CCScrollView::deaccelerateScrolling));
        return;
    }

    // The handler may have stopped this view meanwhile; the values read here
    // are the ones just applied.
    if ((std::fabs(m_tScrollDistance.x) <= kDeaccelerateMinDistance &&
         std::fabs(m_tScrollDistance.y) <= kDeaccelerateMinDistance) ||
        newX == maxInset.x || newX == minInset.x || newY == maxInset.y || newY == minInset.y) {
        unschedule(schedule_selector(CCScrollView::deaccelerateScrolling));
        relocateContainer(true);
    }
}

// ---- zoom

float CCScrollView::getZoomScale()
{
    return m_pContainer->getScaleX();
}

void CCScrollView::setZoomScale(float s)
{
    if (m_pContainer->getScaleX() == s && m_pContainer->getScaleY() == s) {
        return;
    }
    CCPoint center;
    if (m_fTouchLength == 0.0f) {
        center = ccp(m_tViewSize.width * 0.5f, m_tViewSize.height * 0.5f);
        center = convertToWorldSpace(center);
    } else {
        center = m_tTouchPoint;
    }
    const CCPoint oldCenter = m_pContainer->convertToNodeSpace(center);
    m_pContainer->setScale(std::max(m_fMinScale, std::min(m_fMaxScale, s)));
    const CCPoint newCenter = m_pContainer->convertToWorldSpace(oldCenter);
    const CCPoint offset = ccpSub(center, newCenter);
    retain();
    if (m_pDelegate) {
        m_pDelegate->scrollViewDidZoom(this);
    }
    setContentOffset(ccpAdd(m_pContainer->getPosition(), offset));
    release();
}

void CCScrollView::setZoomScale(float s, bool animated)
{
    if (animated) {
        setZoomScaleInDuration(s, kBounceDuration);
    } else {
        setZoomScale(s);
    }
}

void CCScrollView::setZoomScaleInDuration(float s, float dt)
{
    if (dt > 0) {
        if (m_pContainer->getScaleX() != s) {
            runAction(CCActionTween::create(dt, "zoomScale", m_pContainer->getScaleX(), s));
        }
    } else {
        setZoomScale(s);
    }
}

void CCScrollView::applyTweenValue(float value, const char* key)
{
    if (key && std::strcmp(key, "zoomScale") == 0) {
        setZoomScale(value);
    }
}

// ---- touches

// A handler (of the scroll itself, or of anything else) may take the view
// off the stage while a finger is down: the later phases of that touch never
// come, so the view forgets it, or it would refuse every touch after it
// comes back.
void CCScrollView::onExit()
{
    m_bDragging = false;
    m_bTouchMoved = false;
    if (m_pTouches) {
        m_pTouches->removeAllObjects();
    }
    CCLayer::onExit();
}

void CCScrollView::setTouchEnabled(bool e)
{
    // Its touch handler may be all that holds the view (a script entered it
    // by hand): leaving the dispatcher must not free it halfway.
    CCObjectHold hold(this);
    CCLayer::setTouchEnabled(e);
    if (!e) {
        m_bDragging = false;
        m_bTouchMoved = false;
        if (m_pTouches) {
            m_pTouches->removeAllObjects();
        }
    }
}

void CCScrollView::registerWithTouchDispatcher()
{
    CCTouchDispatcher* pDispatcher = CCDirector::sharedDirector()->getTouchDispatcher();
    // Registered already (a script re-initialised the running view): keeps
    // its handler, as the dispatcher stops the program on a second one.
    if (pDispatcher->willHaveHandler(this)) {
        CCLog("CCScrollView: the view is already registered with the touch dispatcher");
        return;
    }
    pDispatcher->addTargetedDelegate(this, getTouchPriority(), false);
}

namespace {

bool visibleWithAncestors(CCNode* node)
{
    for (CCNode* c = node; c; c = c->getParent()) {
        if (!c->isVisible()) {
            return false;
        }
    }
    return true;
}

} // namespace

CCRect CCScrollView::getViewRect()
{
    CCPoint screenPos = getPosition();
    if (getParent()) {
        screenPos = getParent()->convertToWorldSpace(screenPos);
    }
    return CCRectSpanning(screenPos.x, screenPos.y, m_tViewSize.width, m_tViewSize.height);
}

bool CCScrollView::ccTouchBegan(CCTouch* touch, CCEvent* event)
{
    CC_UNUSED_PARAM(event);
    // Off the stage (an earlier handler of the same touch removed the view):
    // nothing is claimed.
    if (!m_bRunning || !visibleWithAncestors(this) || !touch || !m_pTouches) {
        return false;
    }
    CCRect frame = getViewRect();
    CCPoint worldLocation = m_pContainer->convertToWorldSpace(m_pContainer->convertTouchToNodeSpace(touch));
    if (m_pTouches->count() > 2 || m_bTouchMoved || !frame.containsPoint(worldLocation)) {
        return false;
    }
    if (!m_pTouches->containsObject(touch)) {
        m_pTouches->addObject(touch);
    }
    if (m_pTouches->count() == 1) {
        m_tTouchPoint = convertTouchToNodeSpace(touch);
        m_tTouchBeginPoint = m_tTouchPoint;
        m_bTouchMoved = false;
        m_bDragging = true;
        m_tScrollDistance = ccp(0.0f, 0.0f);
        m_fTouchLength = 0.0f;
    } else if (m_pTouches->count() == 2) {
        CCTouch* t0 = (CCTouch*)m_pTouches->objectAtIndex(0);
        CCTouch* t1 = (CCTouch*)m_pTouches->objectAtIndex(1);
        m_tTouchPoint = ccpMidpoint(convertTouchToNodeSpace(t0), convertTouchToNodeSpace(t1));
        m_fTouchLength = ccpDistance(m_pContainer->convertTouchToNodeSpace(t0),
                                     m_pContainer->convertTouchToNodeSpace(t1));
        m_bDragging = false;
    }
    return true;
}

void CCScrollView::ccTouchMoved(CCTouch* touch, CCEvent* event)
{
    CC_UNUSED_PARAM(event);
    if (!isVisible() || !m_pTouches || !m_pTouches->containsObject(touch)) {
        return;
    }
    if (m_pTouches->count() == 1 && m_bDragging) {
        m_bTouchMoved = true;
        CCRect frame = getViewRect();
        CCPoint newPoint = convertTouchToNodeSpace((CCTouch*)m_pTouches->objectAtIndex(0));
        CCPoint moveDistance = ccpSub(newPoint, m_tTouchPoint);
        m_tTouchPoint = newPoint;
        if (frame.containsPoint(convertToWorldSpace(newPoint))) {
            switch (m_eDirection) {
            case kCCScrollViewDirectionVertical: moveDistance = ccp(0.0f, moveDistance.y); break;
            case kCCScrollViewDirectionHorizontal: moveDistance = ccp(moveDistance.x, 0.0f); break;
            default: break;
            }
            m_pContainer->setPosition(ccpAdd(m_pContainer->getPosition(), moveDistance));
            const CCPoint p = m_pContainer->getPosition();
            const float newX = std::min(m_fMaxInset.x, std::max(m_fMinInset.x, p.x));
            const float newY = std::min(m_fMaxInset.y, std::max(m_fMinInset.y, p.y));
            m_tScrollDistance = ccpSub(moveDistance, ccp(newX - p.x, newY - p.y));
            setContentOffset(ccp(newX, newY));
        }
    } else if (m_pTouches->count() == 2 && !m_bDragging) {
        // Two touches at one point give no length to compare with.
        if (m_fTouchLength > 0.0f) {
            CCTouch* t0 = (CCTouch*)m_pTouches->objectAtIndex(0);
            CCTouch* t1 = (CCTouch*)m_pTouches->objectAtIndex(1);
            const float len = ccpDistance(m_pContainer->convertTouchToNodeSpace(t0),
                                          m_pContainer->convertTouchToNodeSpace(t1));
            setZoomScale(getZoomScale() * len / m_fTouchLength);
        }
    }
}

void CCScrollView::ccTouchEnded(CCTouch* touch, CCEvent* event)
{
    CC_UNUSED_PARAM(event);
    if (!isVisible() || !m_pTouches) {
        return;
    }
    if (m_pTouches->containsObject(touch) && m_bAutoAdjust) {
        CCPoint p = convertTouchToNodeSpace((CCTouch*)m_pTouches->objectAtIndex(0));
        CCPoint d = ccpSub(p, m_tTouchBeginPoint);
        m_nSwipe = kCCScrollViewSwipeNone;
        if (m_eDirection == kCCScrollViewDirectionHorizontal) {
            if (d.x < -m_fTouchSA) {
                m_nSwipe = kCCScrollViewSwipeLeft;
            } else if (d.x > m_fTouchSA) {
                m_nSwipe = kCCScrollViewSwipeRight;
            }
        } else if (m_eDirection == kCCScrollViewDirectionVertical) {
            if (d.y < -m_fTouchSA) {
                m_nSwipe = kCCScrollViewSwipeDown;
            } else if (d.y > m_fTouchSA) {
                m_nSwipe = kCCScrollViewSwipeUp;
            }
        }
        retain();
        autoAdjust();
        m_pTouches->removeAllObjects();
        m_bDragging = false;
        m_bTouchMoved = false;
        release();
        return;
    }
    if (m_pTouches->containsObject(touch)) {
        if (m_pTouches->count() == 1 && m_bTouchMoved) {
            schedule(schedule_selector(CCScrollView::deaccelerateScrolling));
        }
        m_pTouches->removeObject(touch);
    }
    if (m_pTouches->count() == 0) {
        m_bDragging = false;
        m_bTouchMoved = false;
    }
}

void CCScrollView::ccTouchCancelled(CCTouch* touch, CCEvent* event)
{
    CC_UNUSED_PARAM(event);
    if (!isVisible() || !m_pTouches) {
        return;
    }
    m_pTouches->removeObject(touch);
    if (m_pTouches->count() == 0) {
        m_bDragging = false;
        m_bTouchMoved = false;
    }
}

// ---- script handler

void CCScrollView::registerScriptHandler(int nHandler)
{
    unregisterScriptHandler();
    m_nScrollScriptHandler = nHandler;
}

void CCScrollView::unregisterScriptHandler()
{
    if (m_nScrollScriptHandler) {
        CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getScriptEngine();
        if (pEngine) {
            pEngine->removeScriptHandler(m_nScrollScriptHandler);
        }
        m_nScrollScriptHandler = 0;
    }
}

// ---- paging

void CCScrollView::addAdjustPoints(const CCPoint& point)
{
    m_vAdjustPoints.push_back(point);
    m_bAutoAdjust = true;
}

void CCScrollView::setAdjustSpaces(float step)
{
    const CCPoint minOffset = minContainerOffset();
    if (m_eDirection == kCCScrollViewDirectionHorizontal) {
        addAdjustPoints(ccp(0.0f, minOffset.y));
        // Each stop computed from its index: no drift from repeated sums. A
        // step that is not positive never reaches the far end: the stop at 0
        // alone.
        for (size_t k = 1; step > 0 && k < kMaxAdjustPoints; ++k) {
            const float x = -(float)k * step;
            if (!(x >= minOffset.x)) {
                break;
            }
            addAdjustPoints(ccp(x, minOffset.y));
        }
    } else if (m_eDirection == kCCScrollViewDirectionVertical) {
        addAdjustPoints(ccp(minOffset.x, 0.0f));
        for (size_t k = 1; step > 0 && k < kMaxAdjustPoints; ++k) {
            const float y = -(float)k * step;
            if (!(y >= minOffset.y)) {
                break;
            }
            addAdjustPoints(ccp(minOffset.x, y));
        }
    }
}

void CCScrollView::setPage(int page, bool animated)
{
    if ((unsigned int)page >= m_vAdjustPoints.size()) {
        return;
    }
    const CCPoint p = m_vAdjustPoints[(unsigned int)page];
    const CCPoint minOffset = minContainerOffset();
    if (minOffset.x <= p.x && p.x <= 0 && minOffset.y <= p.y && p.y <= 0) {
        m_nCurPage = page;
        setContentOffset(p, animated);
    }
}

void CCScrollView::nextPage(bool animated)
{
    setPage(m_nCurPage + 1, animated);
}

void CCScrollView::previousPage(bool animated)
{
    setPage(m_nCurPage - 1, animated);
}

void CCScrollView::autoAdjust()
{
    if (m_vAdjustPoints.empty()) {
        return;
    }
    int target = m_nCurPage;
    if (m_nSwipe == kCCScrollViewSwipeLeft || m_nSwipe == kCCScrollViewSwipeDown) {
        target = m_nCurPage + 1;
    } else if (m_nSwipe == kCCScrollViewSwipeRight || m_nSwipe == kCCScrollViewSwipeUp) {
        target = m_nCurPage - 1;
    }
    setPage(target, true);
}

// ---- drawing

CCScrollView::ClipState CCScrollView::beforeDraw()
{
    ClipState outer;
    if (!m_bClippingToBounds) {
        return outer;
    }
    // What was clipped before (an enclosing scroll view's window) is put
    // back after the children: a view drawn inside another one clips to the
    // part of its window that the outer one shows, and what the outer one
    // draws after it stays clipped.
    outer.saved = true;
    outer.enabled = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    if (outer.enabled) {
        glGetIntegerv(GL_SCISSOR_BOX, outer.box);
    }

    // The view's rectangle in world space, with every scale on the way. A
    // size that went negative or NaN has no area: everything is clipped.
    const float w = m_tViewSize.width > 0 ? m_tViewSize.width : 0;
    const float h = m_tViewSize.height > 0 ? m_tViewSize.height : 0;
    glEnable(GL_SCISSOR_TEST);
    GLint target = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &target);
    CCEGLView* view = CCDirector::sharedDirector()->getOpenGLView();
    if (target != 0) {
        scissorInTarget(w, h);
    } else if (view) {
        CCRect r = CCRectApplyAffineTransform(CCRectMake(0, 0, w, h), nodeToWorldTransform());
        view->setScissorInPoints(r.origin.x, r.origin.y, r.size.width, r.size.height);
    }
    if (outer.enabled) {
        GLint inner[4];
        glGetIntegerv(GL_SCISSOR_BOX, inner);
        const GLint x0 = std::max(inner[0], outer.box[0]);
        const GLint y0 = std::max(inner[1], outer.box[1]);
        const GLint x1 = std::min(inner[0] + inner[2], outer.box[0] + outer.box[2]);
        const GLint y1 = std::min(inner[1] + inner[3], outer.box[1] + outer.box[3]);
        glScissor(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
    }
    return outer;
}

void CCScrollView::scissorInTarget(float w, float h)
{
    // Drawn into a texture (a render texture, a grid's capture) rather than
    // the window: that target's pixels are not the window's, so the box is
    // where the projection and viewport in force put the view's corners.
    kmMat4 projection, modelView, mvp;
    kmGLGetMatrix(KM_GL_PROJECTION, &projection);
    kmGLGetMatrix(KM_GL_MODELVIEW, &modelView);
    kmMat4Multiply(&mvp, &projection, &modelView);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const float* m = mvp.mat;
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    const float corners[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
    for (const auto& c : corners) {
        const float cw = m[3] * c[0] + m[7] * c[1] + m[15];
        const float px = viewport[0] + ((m[0] * c[0] + m[4] * c[1] + m[12]) / cw + 1) * 0.5f * viewport[2];
        const float py = viewport[1] + ((m[1] * c[0] + m[5] * c[1] + m[13]) / cw + 1) * 0.5f * viewport[3];
        if (!(cw > 0) || !std::isfinite(px) || !std::isfinite(py)) {
            // A corner behind the eye or nowhere: nothing is drawn.
            glScissor(0, 0, 0, 0);
            return;
        }
        x0 = std::min(x0, px);
        y0 = std::min(y0, py);
        x1 = std::max(x1, px);
        y1 = std::max(y1, py);
    }
    // Whole pixels; what float error leaves a hair below a pixel's edge
    // counts as on it.
    const float kEdge = 1.0f / 1024;
    const float lo = -1e9f, hi = 1e9f;
    const GLint bx0 = (GLint)std::floor(std::clamp(x0 + kEdge, lo, hi));
    const GLint by0 = (GLint)std::floor(std::clamp(y0 + kEdge, lo, hi));
    const GLint bx1 = (GLint)std::floor(std::clamp(x1 + kEdge, lo, hi));
    const GLint by1 = (GLint)std::floor(std::clamp(y1 + kEdge, lo, hi));
    glScissor(bx0, by0, std::max(0, bx1 - bx0), std::max(0, by1 - by0));
}

void CCScrollView::afterDraw(const ClipState& outer)
{
    if (!outer.saved) {
        return;
    }
    if (outer.enabled) {
        glScissor(outer.box[0], outer.box[1], outer.box[2], outer.box[3]);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
}

void CCScrollView::visit()
{
    if (!isVisible()) {
        return;
    }
    kmGLPushMatrix();
    if (m_pGrid && m_pGrid->isActive()) {
        m_pGrid->beforeDraw();
        transformAncestors();
    }
    transform();
    const ClipState outer = beforeDraw();

    if (m_pChildren && m_pChildren->count() > 0) {
        unsigned int i = 0;
        ccArray* arrayData = m_pChildren->data;
        for (; i < arrayData->num; i++) {
            // A child removed while the children draw leaves a hole.
            CCNode* child = (CCNode*)arrayData->arr[i];
            if (child && child->getZOrder() < 0) {
                child->visit();
            } else {
                break;
            }
        }
        draw();
        for (; i < arrayData->num; i++) {
            if (CCNode* child = (CCNode*)arrayData->arr[i]) {
                child->visit();
            }
        }
    } else {
        draw();
    }

    afterDraw(outer);
    if (m_pGrid && m_pGrid->isActive()) {
        m_pGrid->afterDraw(this);
    }
    kmGLPopMatrix();
}

NS_CC_EXT_END
