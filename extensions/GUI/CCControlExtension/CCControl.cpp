/*
 * Keeps a control's flags, state and colour, and delivers its events to native actions and to
 * script handlers. Setters store their value and then call the virtual needsLayout, through which
 * a derived control redraws itself. Pairs are filed in a table by event value, and
 * sendActionsForControlEvents splits a mask into single bits to look them up. Script handlers sit
 * apart, in one slot per bit, and are found through the highest bit of a mask. Native actions and
 * script handlers may change the lists or drop the control during a send, so the send works on
 * copies and holds the control.
 */
#include "CCControl.h"

#include "CCCommon.h"
#include "CCDirector.h"
#include "CCObjectHold.h"
#include "CCRGBAChildren.h"
#include "CCScriptSupport.h"
#include "CCTouch.h"
#include "CCTouchDispatcher.h"

NS_CC_EXT_BEGIN

namespace {

// The highest bit among 0 to 8 set in the mask, or -1.
int highestEventBit(CCControlEvent events)
{
    for (int i = kControlEventTotalNumber - 1; i >= 0; --i) {
        if (events & (1u << i)) {
            return i;
        }
    }
    return -1;
}

// Id 0 means no handler. Without a script engine there is nothing to tell, and the call does
// nothing.
void releaseScriptHandler(int nHandler)
{
    CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getScriptEngine();
    if (pEngine && nHandler) {
        pEngine->removeScriptHandler(nHandler);
    }
}

} // namespace

// A control starts disabled and without a dispatch table; init enables it and makes the table.
CCControl::CCControl()
    : m_bIsOpacityModifyRGB(false)
    , m_cOpacity(0)
    , m_tColor(ccc3(0, 0, 0))
    , m_nDefaultTouchPriority(0)
    , m_eState(CCControlStateNormal)
    , m_bEnabled(false)
    , m_bSelected(false)
    , m_bHighlighted(false)
    , m_pDispatchTable(NULL)
{
    for (int i = 0; i < kControlEventTotalNumber; ++i) {
        m_nScriptTapHandlers[i] = 0;
    }
}

CCControl::~CCControl()
{
    CC_SAFE_RELEASE(m_pDispatchTable);
    // One slot id may sit under several bits: release each distinct id once.
    for (int i = 0; i < kControlEventTotalNumber; ++i) {
        int nHandler = m_nScriptTapHandlers[i];
        if (!nHandler) {
            continue;
        }
        // With slots 7, 7, 0, 4 the first 7 is released, the second is found at an earlier index
        // and skipped, and then 4 is released.
        bool seen = false;
        for (int j = 0; j < i; ++j) {
            if (m_nScriptTapHandlers[j] == nHandler) {
                seen = true;
                break;
            }
        }
        if (!seen) {
            releaseScriptHandler(nHandler);
        }
    }
}

CCControl* CCControl::create()
{
    CCControl* pRet = new CCControl();
    if (pRet->init()) {
        pRet->autorelease();
        return pRet;
    }
    delete pRet;
    return NULL;
}

bool CCControl::init()
{
    // Set up again (a script's init), a button's setHighlighted may stop the
    // zoom action that alone held it, and the old table may go.
    CCObjectHold hold(this);
    if (!CCLayer::init()) {
        return false;
    }
    // The setters are virtual, so a derived control's versions run here, before its own init has
    // gone on. They must cope with parts that do not exist yet or that remain from an earlier
    // init.
    m_eState = CCControlStateNormal;
    setEnabled(true);
    setSelected(false);
    setHighlighted(false);
    m_nDefaultTouchPriority = 1;
    CC_SAFE_RELEASE(m_pDispatchTable);
    m_pDispatchTable = new CCDictionary();
    return true;
}

void CCControl::onEnter()
{
    CCLayer::onEnter();
}

void CCControl::onExit()
{
    CCLayer::onExit();
}

void CCControl::registerWithTouchDispatcher()
{
    // Scripts may call this (and onEnter) themselves: a control registered
    // already keeps its handler, as the dispatcher stops the program on a
    // second one.
    CCTouchDispatcher* pDispatcher = CCDirector::sharedDirector()->getTouchDispatcher();
    if (pDispatcher->willHaveHandler(this)) {
        CCLog("CCControl: the control is already registered with the touch dispatcher");
        return;
    }
    // Priority 0 on the layer reads as not chosen. After init the default is 1, so an untouched
    // control registers at 1.
    int priority = getTouchPriority();
    if (priority == 0) {
        priority = getDefaultTouchPriority();
    }
    pDispatcher->addTargetedDelegate(this, priority, true);
}

// ---- flags

void CCControl::setEnabled(bool bEnabled)
{
    // The state is set before needsLayout because an override may choose what it shows from
    // m_eState. Enabling a highlighted control also puts its state back to normal, while the
    // highlighted flag stays as it was.
    m_bEnabled = bEnabled;
    m_eState = bEnabled ? CCControlStateNormal : CCControlStateDisabled;
    needsLayout();
}

bool CCControl::isEnabled()
{
    return m_bEnabled;
}

void CCControl::setSelected(bool bSelected)
{
    m_bSelected = bSelected;
    needsLayout();
}

bool CCControl::isSelected()
{
    return m_bSelected;
}

void CCControl::setHighlighted(bool bHighlighted)
{
    m_bHighlighted = bHighlighted;
    needsLayout();
}

bool CCControl::isHighlighted()
{
    return m_bHighlighted;
}

bool CCControl::hasVisibleParents()
{
    // A control without a parent counts as having visible parents.
    for (CCNode* p = getParent(); p; p = p->getParent()) {
        if (!p->isVisible()) {
            return false;
        }
    }
    return true;
}

void CCControl::needsLayout()
{
}

// ---- colour and opacity

GLubyte CCControl::getOpacity()
{
    return m_cOpacity;
}

void CCControl::setOpacity(GLubyte opacity)
{
    m_cOpacity = opacity;
    // Reaches the children present now; one added later does not get the value from here.
    ccForEachRGBA(getChildren(), [opacity](CCRGBAProtocol* p) { p->setOpacity(opacity); });
}

const ccColor3B& CCControl::getColor()
{
    return m_tColor;
}

void CCControl::setColor(const ccColor3B& color)
{
    m_tColor = color;
    // The parameter is a reference and may name the colour of one of the children. The copy keeps
    // the value steady while the children are being changed.
    ccColor3B c = color;
    ccForEachRGBA(getChildren(), [c](CCRGBAProtocol* p) { p->setColor(c); });
}

bool CCControl::isOpacityModifyRGB()
{
    return m_bIsOpacityModifyRGB;
}

void CCControl::setOpacityModifyRGB(bool bOpacityModifyRGB)
{
    m_bIsOpacityModifyRGB = bOpacityModifyRGB;
    ccForEachRGBA(getChildren(), [bOpacityModifyRGB](CCRGBAProtocol* p) { p->setOpacityModifyRGB(bOpacityModifyRGB); });
}

// ---- target-action pairs

CCArray* CCControl::dispatchListforControlEvent(CCControlEvent controlEvent)
{
    // A control made without init (from a script's new) gets its table on
    // first use, as init would have given it.
    if (!m_pDispatchTable) {
        m_pDispatchTable = new CCDictionary();
    }
    // The key is the event value itself, such as 32 for bit 5, not the bit number. Sends look up
    // single-bit values, so a pair filed under a combined value like 33 is not reached by them.
    // The new list belongs to the table; callers get a borrowed pointer.
    CCArray* list = (CCArray*)m_pDispatchTable->objectForKey((int)controlEvent);
    if (!list) {
        list = CCArray::createWithCapacity(1);
        m_pDispatchTable->setObject(list, (int)controlEvent);
    }
    return list;
}

void CCControl::sendActionsForControlEvents(CCControlEvent controlEvents)
{
    if (highestEventBit(controlEvents) < 0) {
        return;
    }
    // An action or a script handler may remove this control.
    retain();
    // The list is fetched afresh for each bit. With mask 33, a pair that an action of bit 0 adds
    // for bit 5 is therefore still called in this same send.
    for (int i = 0; i < kControlEventTotalNumber; ++i) {
        if (!(controlEvents & (1u << i))) {
            continue;
        }
        // A snapshot: actions may add or remove pairs of this very list. A
        // pair removed by an earlier action is not called (its target may
        // be gone); one added is called from the next send on.
        CCArray* list = dispatchListforControlEvent(1u << i);
        CCArray* snapshot = CCArray::createWithCapacity(list->count() > 0 ? list->count() : 1);
        snapshot->addObjectsFromArray(list);
        CCObject* pObj = NULL;
        CCARRAY_FOREACH(snapshot, pObj)
        {
            if (list->containsObject(pObj)) {
                static_cast<CCInvocation*>(pObj)->invoke(this);
            }
        }
        CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getScriptEngine();
        if (pEngine) {
            pEngine->executeControlEvent(this, (int)controlEvents);
        }
    }
    release();
}

void CCControl::addTargetWithActionForControlEvents(CCObject* target, SEL_CCControlHandler action,
                                                    CCControlEvent controlEvents)
{
    // A mask of 33 makes two separate invocations, one under 1 and one under 32. Nothing checks
    // for duplicates: a pair added twice is called twice.
    for (int i = 0; i < kControlEventTotalNumber; ++i) {
        if (controlEvents & (1u << i)) {
            dispatchListforControlEvent(1u << i)->addObject(CCInvocation::create(target, action, 1u << i));
        }
    }
}

void CCControl::addTargetWithActionForControlEvent(CCObject* target, SEL_CCControlHandler action,
                                                   CCControlEvent controlEvent)
{
    dispatchListforControlEvent(controlEvent)->addObject(CCInvocation::create(target, action, controlEvent));
}

void CCControl::removeTargetWithActionForControlEvents(CCObject* target, SEL_CCControlHandler action,
                                                       CCControlEvent controlEvents)
{
    for (int i = 0; i < kControlEventTotalNumber; ++i) {
        if (controlEvents & (1u << i)) {
            removeTargetWithActionForControlEvent(target, action, 1u << i);
        }
    }
}

void CCControl::removeTargetWithActionForControlEvent(CCObject* target, SEL_CCControlHandler action,
                                                      CCControlEvent controlEvent)
{
    CCArray* list = dispatchListforControlEvent(controlEvent);
    if (!target && !action) {
        list->removeAllObjects();
        return;
    }
    // Runs from the end so that a removal does not shift the entries still to be looked at. In a
    // list A, B, A, removing A takes index 2, keeps 1 and takes 0.
    for (int i = (int)list->count() - 1; i >= 0; --i) {
        CCInvocation* inv = static_cast<CCInvocation*>(list->objectAtIndex((unsigned)i));
        // A null target or action matches anything, so a target alone removes its pairs with
        // whatever action they hold.
        bool match = (!target || inv->getTarget() == target) && (!action || inv->getAction() == action);
        if (match) {
            list->removeObjectAtIndex((unsigned)i);
        }
    }
}

// ---- touches

CCPoint CCControl::getTouchLocation(CCTouch* touch)
{
    return convertToNodeSpace(touch->getLocation());
}

bool CCControl::isTouchInside(CCTouch* touch)
{
    // The bounding box is expressed in the parent's space and includes the control's own scale, so
    // the touch is converted to that space. Without a parent the world point is used as it is.
    CCPoint p = touch->getLocation();
    if (getParent()) {
        p = getParent()->convertToNodeSpace(p);
    }
    return boundingBox().containsPoint(p);
}

// ---- script handlers

void CCControl::registerScriptTapHandler(int nHandler, CCControlEvent controlEvents)
{
    // Clears first, so that the handler being replaced is released before its slot is overwritten.
    unregisterScriptTapHandler(controlEvents);
    for (int i = 0; i < kControlEventTotalNumber; ++i) {
        if (controlEvents & (1u << i)) {
            m_nScriptTapHandlers[i] = nHandler;
        }
    }
}

void CCControl::unregisterScriptTapHandler(CCControlEvent controlEvents)
{
    int bit = highestEventBit(controlEvents);
    if (bit < 0 || !m_nScriptTapHandlers[bit]) {
        return;
    }
    releaseScriptHandler(m_nScriptTapHandlers[bit]);
    for (int i = 0; i < kControlEventTotalNumber; ++i) {
        if (controlEvents & (1u << i)) {
            m_nScriptTapHandlers[i] = 0;
        }
    }
}

int CCControl::getScriptTapHandler(CCControlEvent controlEvents)
{
    // For mask 33 the answer comes from slot 5 even when slot 0 holds another handler.
    int bit = highestEventBit(controlEvents);
    return bit < 0 ? 0 : m_nScriptTapHandlers[bit];
}

NS_CC_EXT_END
