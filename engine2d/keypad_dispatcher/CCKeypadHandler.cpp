/*
 * Ties a delegate's lifetime to its registration: init takes one reference and the destructor
 * gives it back.
 */
#include "CCKeypadHandler.h"

NS_CC_BEGIN

CCKeypadHandler::CCKeypadHandler()
    : m_pDelegate(NULL)
{
}

CCKeypadHandler::~CCKeypadHandler()
{
    if (m_pDelegate) {
        // CCKeypadDelegate has no release of its own, so the cast crosses to the CCObject base of
        // the same object. The pointer is NULL if init never stored a delegate.
        dynamic_cast<CCObject*>(m_pDelegate)->release();
    }
}

bool CCKeypadHandler::initWithDelegate(CCKeypadDelegate* pDelegate)
{
    CCAssert(pDelegate != NULL, "It's a wrong delegate!");
    CCObject* pObject = dynamic_cast<CCObject*>(pDelegate);
    CCAssert(pObject != NULL, "a keypad delegate is a CCObject");
    m_pDelegate = pDelegate;
    pObject->retain();
    return true;
}

CCKeypadHandler* CCKeypadHandler::handlerWithDelegate(CCKeypadDelegate* pDelegate)
{
    CCKeypadHandler* pHandler = new CCKeypadHandler();
    if (pHandler->initWithDelegate(pDelegate)) {
        pHandler->autorelease();
        return pHandler;
    }
    pHandler->release();
    return NULL;
}

NS_CC_END
