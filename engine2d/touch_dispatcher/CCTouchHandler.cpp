#include "CCTouchHandler.h"

NS_CC_BEGIN

namespace {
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
    if (pDelegate) {
        asObject(pDelegate)->retain();
    }
    if (m_pDelegate) {
        asObject(m_pDelegate)->release();
    }
    m_pDelegate = pDelegate;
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
