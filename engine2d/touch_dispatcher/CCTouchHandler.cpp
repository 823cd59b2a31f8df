/*
 * Ties a touch delegate to its priority and owns one reference to it, counted through the
 * delegate's CCObject side, from setDelegate until another delegate takes its place or the handler
 * dies.
 */
#include "CCTouchHandler.h"

NS_CC_BEGIN

namespace {
// The cast is made at run time, so a delegate class has to derive from CCObject as well as
// CCTouchDelegate.
CCObject* asObject(CCTouchDelegate* pDelegate)
{
    CCObject* pObject = dynamic_cast<CCObject*>(pDelegate);
    CCAssert(pObject != NULL, "a touch delegate is a CCObject");
    return pObject;
}
} // namespace

CCTouchHandler::CCTouchHandler()
    : m_pDelegate(NULL)
    , m_nPriority(0)
{
}

CCTouchHandler::~CCTouchHandler()
{
    if (m_pDelegate) {
        asObject(m_pDelegate)->release();
    }
}

void CCTouchHandler::setDelegate(CCTouchDelegate* pDelegate)
{
    // Retained before the old one is released, so passing the current delegate again cannot
    // destroy it in between.
    if (pDelegate) {
        asObject(pDelegate)->retain();
    }
    // The slot holds the new delegate before the old one goes: the old one's
    // end may reach the dispatcher, which holds this handler.
    CCTouchDelegate* pOld = m_pDelegate;
    m_pDelegate = pDelegate;
    if (pOld) {
        asObject(pOld)->release();
    }
}

bool CCTouchHandler::initWithDelegate(CCTouchDelegate* pDelegate, int nPriority)
{
    CCAssert(pDelegate != NULL, "touch delegate should not be null");
    setDelegate(pDelegate);
    m_nPriority = nPriority;
    return true;
}

CCTouchHandler* CCTouchHandler::handlerWithDelegate(CCTouchDelegate* pDelegate, int nPriority)
{
    CCTouchHandler* pHandler = new CCTouchHandler();
    if (pHandler->initWithDelegate(pDelegate, nPriority)) {
        pHandler->autorelease();
        return pHandler;
    }
    CC_SAFE_RELEASE(pHandler);
    return NULL;
}

NS_CC_END
