#include "CCStandardTouchHandler.h"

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
    CC_SAFE_RELEASE(m_pHeldTouches);
    m_pHeldTouches = new CCSet();
    return true;
}

CCStandardTouchHandler* CCStandardTouchHandler::handlerWithDelegate(CCTouchDelegate* pDelegate, int nPriority)
{
    CCStandardTouchHandler* pHandler = new CCStandardTouchHandler();
    if (pHandler->initWithDelegate(pDelegate, nPriority)) {
        pHandler->autorelease();
        return pHandler;
    }
    CC_SAFE_RELEASE(pHandler);
    return NULL;
}

NS_CC_END
