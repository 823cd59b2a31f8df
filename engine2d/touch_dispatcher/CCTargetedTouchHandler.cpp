/*
 * Sets up what dispatch needs from a targeted registration: its swallow flag and the set that the
 * dispatcher fills with claimed touches.
 */
#include "CCTargetedTouchHandler.h"

#include "CCCreate.h"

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
    // The base goes first: if it fails, the set and the flag keep their earlier values, NULL and
    // false on a new handler.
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
    // A handler whose init runs out of memory lets its delegate go with it.
    return ccCreateBy<CCTargetedTouchHandler>(
        [&](CCTargetedTouchHandler* p) { return p->initWithDelegate(pDelegate, nPriority, bSwallow); });
}

NS_CC_END
