#include "CCTargetedTouchHandler.h"

NS_CC_BEGIN

CCTargetedTouchHandler::CCTargetedTouchHandler()
    : m_bSwallowsTouches(false)
    , m_pClaimedTouches(NULL)
{
}

CCTargetedTouchHandler::~CCTargetedTouchHandler()
{
    CC_SAFE_RELEASE(m_pClaimedTouches);
}

bool CCTargetedTouchHandler::initWithDelegate(CCTouchDelegate* pDelegate, int nPriority, bool bSwallow)
{
    if (!CCTouchHandler::initWithDelegate(pDelegate, nPriority)) {
        return false;
    }
    CC_SAFE_RELEASE(m_pClaimedTouches);
    m_pClaimedTouches = new CCSet();
    m_bSwallowsTouches = bSwallow;
    return true;
}

CCTargetedTouchHandler* CCTargetedTouchHandler::handlerWithDelegate(CCTouchDelegate* pDelegate, int nPriority,
                                                                    bool bSwallow)
{
    CCTargetedTouchHandler* pHandler = new CCTargetedTouchHandler();
    if (pHandler->initWithDelegate(pDelegate, nPriority, bSwallow)) {
        pHandler->autorelease();
        return pHandler;
    }
    CC_SAFE_RELEASE(pHandler);
    return NULL;
}

NS_CC_END
