/*
 * Creates the set in which the dispatcher records the touches a standard registration holds, and
 * ties its lifetime to the handler's.
 */
#include "CCStandardTouchHandler.h"

#include "CCCreate.h"

NS_CC_BEGIN

CCStandardTouchHandler::CCStandardTouchHandler()
    : m_pHeldTouches(NULL)
{
}

CCStandardTouchHandler::~CCStandardTouchHandler()
{
    CC_SAFE_RELEASE(m_pHeldTouches);
}

bool CCStandardTouchHandler::initWithDelegate(CCTouchDelegate* pDelegate, int nPriority)
{
    if (!CCTouchHandler::initWithDelegate(pDelegate, nPriority)) {
        return false;
    }
    // A repeated init drops the old set first, so the handler owns one reference and starts out
    // holding no touches.
    CC_SAFE_RELEASE(m_pHeldTouches);
    m_pHeldTouches = new CCSet();
    return true;
}

CCStandardTouchHandler* CCStandardTouchHandler::handlerWithDelegate(CCTouchDelegate* pDelegate, int nPriority)
{
    // A handler whose init runs out of memory lets its delegate go with it.
    return ccCreateBy<CCStandardTouchHandler>(
        [&](CCStandardTouchHandler* p) { return p->initWithDelegate(pDelegate, nPriority); });
}

NS_CC_END
